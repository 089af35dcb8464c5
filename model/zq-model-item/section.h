#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "foundation/json/value.h"
#include "model/zq-model-item/field_value.h"
#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/section_field.h"

namespace zq_model_item {

class Section;

namespace json {

// The section an entry of the details' "sections" reads as, taking the
// entry over (the entry is left as it was when it does not read): an object
// with a string "name" or a string "title". The entries of its "fields" are
// taken as its field list (take_entries, read_section_field); each that
// does not read is logged and kept in its place.
std::optional<Section> read_section(zq_json::Value& entry);

}  // namespace json

// One entry of the details' "sections", held as the section object itself
// (accessors and setters as for SectionField). Its "fields" entries are held
// as a list while the section is held, and go back into the object, at the
// key's place, when the section is written (json()).
class Section {
 public:
  Section() = default;
  // A section with the given id and title and nothing else: {"name",
  // "title"}, the fields to follow. (`new` is taken by the language.)
  static Section new_(std::string_view id, std::string_view title);

  std::string_view name() const;  // the section's id; empty when not a string
  std::string_view title() const;
  bool hide_add_another_field() const;  // "attributes"."hideAddAnotherField"

  void set_name(std::string_view name);
  void set_title(std::string_view title);
  // True sets the flag (making "attributes" an object when needed); false
  // removes it and leaves "attributes" itself.
  void set_hide_add_another_field(bool hide);

  const std::vector<SectionField>& fields() const { return fields_.entries; }
  std::vector<SectionField>& mutable_fields() { return fields_.entries; }
  // The entries of "fields" that did not read, kept to be written back.
  const json::UnrecognizedArrayEntries<SectionField>& unrecognized_fields() const {
    return fields_.unrecognized;
  }

  // The section object as it is stored, its fields back at their place
  // (json::put_taken_entries).
  zq_json::Object json() const;

 private:
  friend std::optional<Section> json::read_section(zq_json::Value&);
  explicit Section(zq_json::Object object) : object_(std::move(object)) {}

  // The object without the entries of "fields" (the key keeps its place,
  // holding null, while they are held).
  zq_json::Object object_;
  json::TakenArray<SectionField> fields_;
};

}  // namespace zq_model_item
