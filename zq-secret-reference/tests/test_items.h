/*
 * Builds stored items in memory, so that a test can start from a known value and change only what
 * it is about. The small builders make one field or section each; LoginItem starts from EmptyItem,
 * fills its details with their results and then passes those details through WithNotes. All of
 * them return by value, and a caller may alter the result freely.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/zq-model-item/item.h"

// Small builders of stored items for the secret-reference tests.
namespace zq_secret_reference::testing {

inline zq_model_item::SectionField TextField(std::string id, std::string title, std::string text) {
  return zq_model_item::SectionField::new_(
      std::move(id), std::move(title),
      zq_model_item::SectionFieldValue::String{zq_opaque_types::OpaqueString(text)});
}

inline zq_model_item::Section MakeSection(std::string id, std::string title,
                                          std::vector<zq_model_item::SectionField> fields) {
  zq_model_item::Section section = zq_model_item::Section::new_(std::move(id), std::move(title));
  section.mutable_fields() = std::move(fields);
  return section;
}

inline zq_model_item::LoginField MakeLoginField(std::string id, std::string value,
                                                std::optional<std::string> designation) {
  // new_ takes the value before the id, the reverse of this builder's own order. Both are strings,
  // so the compiler would not notice a swap.
  return zq_model_item::LoginField::new_(value, id, "", "", designation);
}

// `details` with "notesPlain" set to `notes`, or removed for none.
inline zq_model_item::ItemDetails WithNotes(zq_model_item::ItemDetails details,
                                            std::optional<std::string_view> notes) {
  // The notes are edited in the JSON form of the details: they are written out as an object, one
  // member is changed, and new details are built from that object.
  zq_json::Object object = zq_model_item::json::write_details(details);
  if (notes) {
    object.set("notesPlain", zq_json::Value(*notes));
  } else {
    object.remove("notesPlain");
  }
  return zq_model_item::ItemDetails::from_raw_parts(std::move(object));
}

// An empty active login item.
inline zq_model_item::Item EmptyItem() {
  return zq_model_item::Item{
      .metadata = {.uuid = zq_uuid::Uuid<zq_uuid::Item>(),
                   .category = zq_q4_schema::categories::Category(
                       zq_q4_schema::categories::Category::Kind::Login)},
      .overview = {},
      .details = {},
  };
}

// A login item: a section "Extra" with a text field, a username login field,
// a password and notes.
inline zq_model_item::Item LoginItem() {
  zq_model_item::Item item = EmptyItem();
  item.overview.set_title("Web Login");
  item.details.mutable_sections().push_back(
      MakeSection("extra", "Extra", {TextField("pin", "PIN code", "4711")}));
  item.details.mutable_login_fields().push_back(MakeLoginField("user-id", "alice", "username"));
  item.details.set_password("hunter2");
  // WithNotes consumes the details and returns rebuilt ones, so the section, login field and
  // password set above reach the result by way of the JSON object.
  item.details = WithNotes(std::move(item.details), "remember me");
  return item;
}

}  // namespace zq_secret_reference::testing
