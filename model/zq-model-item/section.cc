/*
 * Keeps a section as its stored JSON object plus a separate list of its fields. Reading moves the
 * entries under "fields" out into the list, callers edit that list directly, and writing puts it
 * back into a copy of the object. The other getters look their key up on each call, and the
 * setters change the object only when the value read differs.
 */
#include "model/zq-model-item/section.h"

#include <utility>

#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item {

Section Section::new_(std::string_view id, std::string_view title) {
  zq_json::Object object;
  json::update_json_str(object, "name", id);
  json::update_json_str(object, "title", title);
  // The fields follow the title, also when attributes are set first.
  object.set("fields", nullptr);
  Section section(std::move(object));
  // The null just set under "fields" stands for a held list, so the flag has to say so, although
  // no entries were read.
  section.fields_.taken = true;
  return section;
}

std::string_view Section::name() const { return json::access::text_or_empty(object_, "name"); }

std::string_view Section::title() const { return json::access::text_or_empty(object_, "title"); }

bool Section::hide_add_another_field() const {
  const zq_json::Object* attributes = json::access::find_object(object_, "attributes");
  const zq_json::Value* hide =
      attributes == nullptr ? nullptr : attributes->find("hideAddAnotherField");
  return hide != nullptr && hide->as_bool().value_or(false);
}

void Section::set_name(std::string_view name) {
  // A missing name reads as empty, so setting the empty name on such a section adds no key.
  if (this->name() != name) json::update_json_str(object_, "name", name);
}

void Section::set_title(std::string_view title) {
  if (this->title() != title) json::update_json_str(object_, "title", title);
}

void Section::set_hide_add_another_field(bool hide) {
  if (hide_add_another_field() == hide) return;
  if (hide) {
    json::access::child_object(object_, "attributes").set("hideAddAnotherField", true);
  } else {
    // The flag was true, so "attributes" is an object.
    object_.find("attributes")->as_object()->remove("hideAddAnotherField");
  }
}

zq_json::Object Section::json() const {
  // The copy lets a const section be written repeatedly while it keeps its list.
  zq_json::Object object = object_;
  json::put_taken_entries(object, "fields", fields_);
  return object;
}

namespace json {

std::optional<Section> read_section(zq_json::Value& entry) {
  zq_json::Object* object = entry.as_object();
  const bool readable = object != nullptr && (access::find_string(*object, "name").has_value() ||
                                              access::find_string(*object, "title").has_value());
  if (!readable) return std::nullopt;
  // From here the entry's contents belong to the section, so every reason to refuse the entry must
  // be checked above.
  Section section(std::move(*object));
  take_entries(section.object_, "fields", section.fields_, read_section_field, [] {
    ZQ_LOG(zq_log::Level::Warn, "unable to load invalid SectionField object data");
  });
  return section;
}

}  // namespace json
}  // namespace zq_model_item
