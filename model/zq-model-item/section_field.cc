/*
 * Reads and edits one field through its stored JSON object. The id, title, kind and value are
 * top-level keys, while options sit in the nested objects "a" and "inputTraits". A setter compares
 * the new value with what is read now and stops when they agree, so a stored form this code would
 * write differently survives until its meaning changes. Nested keys go through save_nested, which
 * also creates and removes the parent object.
 */
#include "model/zq-model-item/section_field.h"

#include <array>
#include <utility>

#include "foundation/json/enum_names.h"
#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item {
namespace {

// The stored texts of the input traits; Default, the last of each, has none
// (it writes nothing).
constexpr std::string_view keyboard_text(FieldInputKeyboard keyboard) {
  switch (keyboard) {
    case FieldInputKeyboard::NumberPad:
      return "NumberPad";
    case FieldInputKeyboard::NamePhonePad:
      return "NamePhonePad";
    case FieldInputKeyboard::NumbersAndPunctuation:
      return "NumbersAndPunctuation";
    case FieldInputKeyboard::EmailAddress:
      return "EmailAddress";
    case FieldInputKeyboard::URL:
      return "URL";
    case FieldInputKeyboard::Default:
      return {};
  }
  // Reached only for a number outside the enumerators, which then counts as having no text, as
  // Default does.
  return {};
}

constexpr std::string_view correction_text(Correction correction) {
  switch (correction) {
    case Correction::Yes:
      return "yes";
    case Correction::No:
      return "no";
    case Correction::Default:
      return {};
  }
  return {};
}

constexpr std::string_view capitalization_text(FieldCapitalization capitalization) {
  // The spellings, mixed case included, are the stored form, and reading and writing both use this
  // function. Changing one would make fields already stored with the old text read as Default.
  switch (capitalization) {
    case FieldCapitalization::None:
      return "none";
    case FieldCapitalization::Words:
      return "Words";
    case FieldCapitalization::Sentences:
      return "Sentences";
    case FieldCapitalization::AllCharacters:
      return "AllCharacters";
    case FieldCapitalization::Default:
      return {};
  }
  return {};
}

// The input trait `key` of `traits` (null when there are none): the value
// whose text `kText` gives, the text given as a string or as a one-key
// object whose key is the text and whose value is null. A missing trait,
// any other value and a text that names no value give the enumeration's
// last value (Default, the one without a text).
template <auto kText>
zq_json::NamedEnum<kText> read_trait(const zq_json::Object* traits, std::string_view key) {
  constexpr auto kDefault = zq_json::kLastValue<zq_json::NamedEnum<kText>>;
  const zq_json::Value* value = traits == nullptr ? nullptr : traits->find(key);
  if (value == nullptr) return kDefault;
  std::string_view text;
  if (const auto string = value->as_string()) {
    text = *string;
  } else if (const zq_json::Object* object = value->as_object();
             object != nullptr && object->size() == 1 &&
             object->members().front().value.is_null()) {
    // With "keyboard", the object {"URL": null} reads as URL just as the string "URL" does, while
    // {"URL": 1} or an object with two keys gives Default.
    text = object->members().front().key;
  } else {
    return kDefault;
  }
  // An empty stored text ends as Default either way, whether it matches Default's empty text or
  // matches nothing.
  return zq_json::enum_named<kText>(text).value_or(kDefault);
}

bool is_yes(const zq_json::Object* attributes, std::string_view key, std::string_view yes) {
  const std::optional<std::string_view> text =
      attributes == nullptr ? std::nullopt : json::access::find_string(*attributes, key);
  // The comparison is exact, so "Yes", the boolean true and a missing key all count as not set.
  return text && *text == yes;
}

std::optional<OpaqueString> optional_string(const zq_json::Object* attributes,
                                            std::string_view key) {
  if (attributes == nullptr) return std::nullopt;
  return json::ItemJson::load_string(*attributes, key);
}

bool same_text(const std::optional<OpaqueString>& held, std::optional<std::string_view> text) {
  // None equals only none. An empty text is a value of its own, so setting it where nothing is
  // held still goes on to write.
  return held ? text && held->view() == *text : !text;
}

// Sets (some) or removes (nothing) `key` inside the object under `parent_key`,
// which is made an object when something is set and removed when left empty.
void save_nested(zq_json::Object& field, std::string_view parent_key, std::string_view key,
                 std::optional<std::string_view> text) {
  if (text) {
    json::update_json_str(json::access::child_object(field, parent_key), key, *text);
    return;
  }
  // Removal looks the parent up with find instead of child_object, so that clearing an option
  // neither creates a parent nor replaces one that is not an object.
  zq_json::Value* parent = field.find(parent_key);
  zq_json::Object* object = parent == nullptr ? nullptr : parent->as_object();
  if (object == nullptr) return;
  object->remove(key);
  // Clearing "guarded" in {"guarded": "yes"} drops "a" altogether, but with "multiline" beside it
  // "a" stays. The pointer `object` is dead once the parent is removed.
  if (object->empty()) field.remove(parent_key);
}

// The text to store for a trait: none for its Default.
std::optional<std::string_view> trait_text(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The value without the parts it keeps in "a", to compare "k" and "v" alone.
SectionFieldValue without_attributes(SectionFieldValue value) {
  // The parameter is a copy, so the resets do not reach the caller's value. Kinds other than these
  // two pass through unchanged.
  if (auto* ssh = value.get_if<SectionFieldValue::SshKey>()) ssh->attributes.reset();
  if (auto* email = value.get_if<SectionFieldValue::Email>()) email->provider.reset();
  return value;
}

// True when `value`'s part of "a" is what `current` holds there.
bool same_kind_attributes(const SectionFieldValue& current, const SectionFieldValue& value) {
  if (const auto* ssh = value.get_if<SectionFieldValue::SshKey>()) {
    const auto* held = current.get_if<SectionFieldValue::SshKey>();
    // When the current value is of another kind nothing is held, which counts as different, so a
    // change to this kind also writes its attributes.
    return held != nullptr && held->attributes == ssh->attributes;
  }
  if (const auto* email = value.get_if<SectionFieldValue::Email>()) {
    const auto* held = current.get_if<SectionFieldValue::Email>();
    return held != nullptr && held->provider == email->provider;
  }
  // Other kinds have no part in "a" to compare, so set_value does not call write_kind_attributes
  // for them.
  return true;
}

}  // namespace

// ---- SectionField

SectionField SectionField::new_(std::string_view id, std::string_view title,
                                const SectionFieldValue& value) {
  zq_json::Object object;
  // The object starts empty, so the order of these calls is the order of the stored keys.
  json::update_json_str(object, "t", title);
  json::update_json_str(object, "n", id);
  json::write_field_value(object, value);
  json::write_kind_attributes(object, value);
  return SectionField(std::move(object));
}

std::string_view SectionField::id() const { return json::access::text_or_empty(object_, "n"); }

std::string_view SectionField::title() const { return json::access::text_or_empty(object_, "t"); }

SectionFieldValue::Kind SectionField::kind() const { return json::read_field_kind(object_); }

SectionFieldValue SectionField::value() const { return json::read_field_value(object_); }

bool SectionField::guarded() const {
  return is_yes(json::access::find_object(object_, "a"), "guarded", "yes");
}

std::optional<OpaqueString> SectionField::clipboard_filter() const {
  return optional_string(json::access::find_object(object_, "a"), "clipboardFilter");
}

bool SectionField::multiline() const {
  return is_yes(json::access::find_object(object_, "a"), "multiline", "yes");
}

bool SectionField::generate_off() const {
  return is_yes(json::access::find_object(object_, "a"), "generate", "off");
}

std::optional<OpaqueString> SectionField::placeholder() const {
  return optional_string(json::access::find_object(object_, "a"), "placeholder");
}

FieldInputKeyboard SectionField::keyboard() const {
  // The text function given as the template argument settles both which enumeration is returned
  // and which texts are accepted.
  return read_trait<keyboard_text>(json::access::find_object(object_, "inputTraits"), "keyboard");
}

Correction SectionField::autocorrection() const {
  return read_trait<correction_text>(json::access::find_object(object_, "inputTraits"),
                                     "autocorrection");
}

FieldCapitalization SectionField::autocapitalization() const {
  return read_trait<capitalization_text>(json::access::find_object(object_, "inputTraits"),
                                         "autocapitalization");
}

void SectionField::set_id(std::string_view id) {
  // This compares the optional string, not id(), so a missing or non-string "n" differs even from
  // an empty id and gets written. read_section_field needs a string "n" to accept the field again.
  if (json::access::find_string(object_, "n") != id) json::update_json_str(object_, "n", id);
}

void SectionField::set_title(std::string_view title) {
  if (this->title() != title) json::update_json_str(object_, "t", title);
}

void SectionField::set_value(const SectionFieldValue& value) {
  // Returning first leaves the stored kind and value alone when a value that was read as Unknown
  // is handed back.
  if (value.kind() == SectionFieldValue::Kind::Unknown) return;
  // Decoded once, before any write, because both comparisons need the old state. If an e-mail
  // changes only its provider, the first comparison finds no difference and "k" and "v" stay as
  // stored, while the second has the provider written to "a".
  const SectionFieldValue current = this->value();
  if (without_attributes(current) != without_attributes(value)) {
    json::write_field_value(object_, value);
  }
  if (!same_kind_attributes(current, value)) json::write_kind_attributes(object_, value);
}

void SectionField::set_guarded(bool guarded) {
  // A stored "no" already reads as false, so setting false leaves it there. Only a stored "yes" is
  // removed.
  if (this->guarded() == guarded) return;
  save_nested(object_, "a", "guarded",
              guarded ? std::optional<std::string_view>("yes") : std::nullopt);
}

void SectionField::set_clipboard_filter(std::optional<std::string_view> filter) {
  if (same_text(clipboard_filter(), filter)) return;
  save_nested(object_, "a", "clipboardFilter", filter);
}

void SectionField::set_multiline(bool multiline) {
  if (this->multiline() == multiline) return;
  save_nested(object_, "a", "multiline",
              multiline ? std::optional<std::string_view>("yes") : std::nullopt);
}

void SectionField::set_generate_off(bool generate_off) {
  if (this->generate_off() == generate_off) return;
  // The set state is stored as "off" here, and turning generation back on removes the key without
  // storing an opposite text.
  save_nested(object_, "a", "generate",
              generate_off ? std::optional<std::string_view>("off") : std::nullopt);
}

void SectionField::set_placeholder(std::optional<std::string_view> placeholder) {
  if (same_text(this->placeholder(), placeholder)) return;
  save_nested(object_, "a", "placeholder", placeholder);
}

void SectionField::set_keyboard(FieldInputKeyboard keyboard) {
  if (this->keyboard() == keyboard) return;
  // Default has an empty text, which trait_text turns into none, so choosing it removes the key,
  // and "inputTraits" too when nothing else is in it.
  save_nested(object_, "inputTraits", "keyboard", trait_text(keyboard_text(keyboard)));
}

void SectionField::set_autocorrection(Correction autocorrection) {
  // A trait stored as {"yes": null} already reads as Yes, so setting Yes keeps the object form and
  // does not replace it with a string.
  if (this->autocorrection() == autocorrection) return;
  save_nested(object_, "inputTraits", "autocorrection",
              trait_text(correction_text(autocorrection)));
}

void SectionField::set_autocapitalization(FieldCapitalization autocapitalization) {
  if (this->autocapitalization() == autocapitalization) return;
  save_nested(object_, "inputTraits", "autocapitalization",
              trait_text(capitalization_text(autocapitalization)));
}

namespace json {

std::optional<SectionField> read_section_field(zq_json::Value& entry) {
  zq_json::Object* field = entry.as_object();
  // Any string under "k" will do, even one that names no known kind, and a missing title does not
  // refuse the field.
  const bool readable = field != nullptr && access::find_string(*field, "k").has_value() &&
                        access::find_string(*field, "n").has_value();
  if (!readable) return std::nullopt;
  // Must come before the move below, which takes the contents this call inspects.
  report_unreadable_value(*field);
  return SectionField(std::move(*field));
}

}  // namespace json
}  // namespace zq_model_item
