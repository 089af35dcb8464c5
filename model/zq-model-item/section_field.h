#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/value.h"
#include "model/zq-model-item/field_value.h"

namespace zq_model_item {

// A field's input traits. Default (no trait stored, and every text that
// names none) is the last value of each, the one without a stored text.
enum class FieldInputKeyboard {
  NumberPad,
  NamePhonePad,
  NumbersAndPunctuation,
  EmailAddress,
  URL,
  Default
};
constexpr FieldInputKeyboard last_value(FieldInputKeyboard) { return FieldInputKeyboard::Default; }
enum class Correction { Yes, No, Default };
constexpr Correction last_value(Correction) { return Correction::Default; }
enum class FieldCapitalization { None, Words, Sentences, AllCharacters, Default };
constexpr FieldCapitalization last_value(FieldCapitalization) {
  return FieldCapitalization::Default;
}

class SectionField;

namespace json {

// The field an entry of a section's "fields" reads as, taking the entry
// over (the entry is left as it was when it does not read): an object with
// string "k" and "n". What of its value does not read is logged here, once
// (report_unreadable_value); the accessors read quietly.
std::optional<SectionField> read_section_field(zq_json::Value& entry);

}  // namespace json

// One entry of a section's "fields", held as the field object itself: the
// accessors read their keys on each call (the value is decoded anew, so keep
// the result when it is needed twice); the setters write only their own keys,
// in place (a new key is appended), and nothing when the value read is already
// the one given. So keys the model does not know, and values it would write in
// another form, stay as they were stored.
class SectionField {
 public:
  // An empty field object (no id, no kind); see new_ for a usable field.
  SectionField() = default;
  // A field with the given id, title and value, no attributes and default
  // input traits: {"t", "n", "k", "v"}. (`new` is taken by the language.)
  static SectionField new_(std::string_view id, std::string_view title,
                           const SectionFieldValue& value);

  std::string_view id() const;     // "n"
  std::string_view title() const;  // "t", empty when not a string
  // The kind alone, without decoding the value.
  SectionFieldValue::Kind kind() const;
  // The kind and value, decoded from "k", "v", the id and "a".
  SectionFieldValue value() const;
  bool guarded() const;
  std::optional<OpaqueString> clipboard_filter() const;
  bool multiline() const;
  bool generate_off() const;
  std::optional<OpaqueString> placeholder() const;
  FieldInputKeyboard keyboard() const;
  Correction autocorrection() const;
  FieldCapitalization autocapitalization() const;

  void set_id(std::string_view id);
  void set_title(std::string_view title);
  // Writes "k" and "v" when the kind or its main value differs, and the
  // kind's part of "a" (SSH key attributes, e-mail provider) when that
  // differs. Unknown writes nothing.
  void set_value(const SectionFieldValue& value);
  void set_guarded(bool guarded);
  void set_clipboard_filter(std::optional<std::string_view> filter);
  void set_multiline(bool multiline);
  void set_generate_off(bool generate_off);
  void set_placeholder(std::optional<std::string_view> placeholder);
  void set_keyboard(FieldInputKeyboard keyboard);
  void set_autocorrection(Correction autocorrection);
  void set_autocapitalization(FieldCapitalization autocapitalization);

  // The field object as it is stored.
  const zq_json::Object& json() const { return object_; }

 private:
  friend std::optional<SectionField> json::read_section_field(zq_json::Value&);
  explicit SectionField(zq_json::Object object) : object_(std::move(object)) {}

  zq_json::Object object_;
};

}  // namespace zq_model_item
