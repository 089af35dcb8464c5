/*
 * Converts items between the public form and the stored form, and derives the strength values of a
 * password. On the way out, login fields, a password kept in the details and section fields are
 * flattened into one list, with section fields carrying their section's name. On the way in, that
 * list is split again: fields with a section are grouped under it, and the rest go where the
 * item's category keeps them. The category therefore has to be set on the stored item before any
 * field is placed.
 */
#include "ffi/zq-sdk-core/item_conversion.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/category_conversion.h"
#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/field_sections.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"
#include "password-strength/strength.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using zq_model_item::kPassword;
using zq_model_item::kUsername;
using zq_model_item::ValuePlace;
using zq_opaque_types::OpaqueString;

// Moves the list out of the caller's optional, so it suits only parameters the caller is done
// with. An absent list and an empty one become indistinguishable.
template <typename T>
std::vector<T> value_or_empty(std::optional<std::vector<T>>& list) {
  return list ? std::move(*list) : std::vector<T>();
}

// The fields the category shows outside its sections, then every section
// field in order.
std::vector<ItemField> public_fields_of(const zq_model_item::Item& stored) {
  std::vector<ItemField> fields;
  if (zq_model_item::place_of(kPassword, stored.metadata.category.kind()) ==
      ValuePlace::DetailsPassword) {
    // The field is added even when the details hold no password, with the empty text as its value.
    fields.push_back(
        item_field::from_password_string(OpaqueString(stored.details.password().value_or(""))));
  }
  // The item's username and password login fields, in their stored order;
  // the public item keeps one field per id.
  const auto* username = zq_model_item::shown_login_field(stored, kUsername);
  const auto* password = zq_model_item::shown_login_field(stored, kPassword);
  for (const zq_model_item::LoginField& login_field : stored.details.login_fields()) {
    // Compares addresses, not contents: a second login field with the same designation is skipped,
    // even if it is equal. A null pointer, for an item lacking that field, matches nothing.
    if (&login_field != username && &login_field != password) continue;
    fields.push_back(item_field::from_login_field(login_field));
  }
  for (const zq_model_item::Section& section : stored.details.sections()) {
    for (const zq_model_item::SectionField& field : section.fields()) {
      // The section's name goes along with the field; from_internal uses the same text as the
      // public section's id, which ties the two together.
      fields.push_back(item_field::from_internal_section_field(field, section.name()));
    }
  }
  return fields;
}

// Stores a field outside every section where the item's category keeps it
// (zq_model_item::place_of); a password gets its strength values.
std::expected<void, Error> store_designated_field(const ItemField& field,
                                                  zq_model_item::Item& stored) {
  // The id alone does not decide: the category's kind has a say, so the same field can be accepted
  // in one item and refused in another.
  switch (zq_model_item::place_of(field.id.view(), stored.metadata.category.kind())) {
    case ValuePlace::None:
      return std::unexpected(Error::Internal{internal_messages::kFieldOutsideSections});
    case ValuePlace::LoginField:
      // Any id other than the username is stored as the password, which relies on place_of
      // answering LoginField for those two ids only.
      stored.details.mutable_login_fields().push_back(
          field.id == kUsername ? item_field::to_username_login_field(field)
                                : item_field::to_password_login_field(field));
      break;
    case ValuePlace::DetailsPassword:
      stored.details.set_password(field.value.view());
      break;
  }
  // Placed after the switch so that it covers a password in either place; a refused field has
  // already returned.
  if (field.id == kPassword) set_password_strength(stored.overview, field.value.view());
  return {};
}

}  // namespace

// The stored strength score of a password: the estimate clamped to 0..255
// and truncated, or none when there is no estimate (the empty password).
std::optional<std::uint8_t> strength_score(std::string_view password) {
  auto score = zq_zxcvbn::strength_for_password(password);
  if (!score) return std::nullopt;
  float value = *score;
  // These checks must precede the cast, as converting NaN or an out-of-range float to an 8-bit
  // integer is undefined. For example -2.0 gives 0, 73.9 gives 73 and 300.0 gives 255. The 0
  // returned here is a real score, distinct from the empty optional above.
  if (std::isnan(value) || value <= 0.0f) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

// Writes all three values together, so that none left from an earlier password stays beside the
// new score. For an empty password `ps` is set to none, while the other two are still written.
void set_password_strength(zq_model_item::ItemOverview& overview, std::string_view password) {
  overview.set_ps(strength_score(password));
  overview.set_pbe(0.0f);
  overview.set_pgrng(false);
}

// The id is drawn first, so a failure returns before anything is moved out of `params`.
std::expected<Item, Error> try_from(ItemCreateParams params) {
  std::optional<zq_uuid::Uuid<zq_uuid::Item>> id = zq_uuid::short_uuid_typed<zq_uuid::Item>();
  if (!id) return std::unexpected(Error::Internal{internal_messages::kGenerateItemUuid});
  Item item;
  item.id = std::move(*id);
  item.title = std::move(params.title);
  item.category = params.category;
  item.vault_id = std::move(params.vault_id);
  item.fields = value_or_empty(params.fields);
  item.sections = value_or_empty(params.sections);
  item.tags = value_or_empty(params.tags);
  item.websites = value_or_empty(params.websites);
  item.version = 0;
  return item;
}

Item from_internal(const zq_model_item::Item& stored,
                   const zq_uuid::Uuid<zq_uuid::Vault>& vault_id) {
  Item item;
  item.id = stored.metadata.uuid;
  item.title = OpaqueString(stored.overview.title());
  item.category = item_category::item_category_from(stored.metadata.category);
  item.vault_id = vault_id;
  item.fields = public_fields_of(stored);
  item.sections.reserve(stored.details.sections().size());
  for (const zq_model_item::Section& section : stored.details.sections()) {
    // The stored name becomes the public id and the stored title the public title; to_internal
    // maps them back the same way.
    item.sections.push_back(
        item_section::ItemSection{OpaqueString(section.name()), OpaqueString(section.title())});
  }
  item.tags = stored.overview.tags();
  item.websites = item_website::get_websites(stored.overview, stored.metadata.category);
  // Versions are the service's unsigned 32-bit counters.
  item.version = static_cast<std::uint32_t>(stored.metadata.version);
  return item;
}

std::expected<zq_model_item::Item, Error> to_internal(const Item& item) {
  // The category goes in first because store_designated_field reads it from `stored`.
  zq_model_item::Item stored{
      .metadata = {.uuid = item.id,
                   .category = item_category::stored_category_from(item.category),
                   .version = item.version},
      .overview = {},
      .details = {}};

  stored.overview.set_title(item.title.view());
  stored.overview.mutable_urls().reserve(item.websites.size());
  for (const item_website::Website& website : item.websites) {
    stored.overview.mutable_urls().push_back(item_website::to_item_url(website));
  }
  stored.overview.set_tags(item.tags);

  // One list per section, in the order of item.sections, holding indexes into item.fields. With
  // fields 0 and 2 in the first section and 1 in the second, the lists are {0, 2} and {1}.
  const auto fields_of_section = fields_of_each_section(item, section_of_each_field(item));
  stored.details.mutable_sections().reserve(item.sections.size());
  // A section without fields is stored too, as an empty one.
  for (std::size_t s = 0; s < item.sections.size(); ++s) {
    zq_model_item::Section stored_section =
        zq_model_item::Section::new_(item.sections[s].id.view(), item.sections[s].title.view());
    for (const std::size_t f : fields_of_section[s]) {
      stored_section.mutable_fields().push_back(
          item_field::to_internal_section_field(item.fields[f]));
    }
    // Moved from here on, so its fields have to be in place before this line.
    stored.details.mutable_sections().push_back(std::move(stored_section));
  }

  for (const ItemField& field : item.fields) {
    // Fields that name a section were dealt with in the loop above; this pass handles only those
    // outside.
    if (field.section_id) continue;
    // The first field without a place ends the conversion, and the partly built item is dropped
    // with it.
    if (auto stored_field = store_designated_field(field, stored); !stored_field) {
      return std::unexpected(std::move(stored_field.error()));
    }
  }
  return stored;
}

std::expected<void, zq_sdk_errors::ValidationErrors> validate_item_changes(const Item& submitted,
                                                                           const Item& converted) {
  // Only the category is compared, so `submitted` may differ from `converted` in everything else
  // and still pass.
  if (submitted.category != converted.category) {
    return std::unexpected(
        zq_sdk_errors::ValidationErrors::new_with_message("can't update the item's category"));
  }
  return {};
}

}  // namespace zq_sdk_core::model::item
