#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "ffi/zq-sdk-core/model/item_category.h"
#include "ffi/zq-sdk-core/model/item_field.h"
#include "ffi/zq-sdk-core/model/item_section.h"
#include "ffi/zq-sdk-core/model/item_website.h"
#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core::model::item {

// The public form of one vault item. Every list is present, possibly empty.
// The identifiers are taken as given; their form is checked by the caller.
//
// Its texts are decrypted item text (or will be stored encrypted): the
// title, the tags and, in their records, the websites, section titles and
// field titles and values are held in wiping strings.
struct Item {
  zq_uuid::Uuid<zq_uuid::Item> id;                  // "id"
  zq_opaque_types::OpaqueString title;              // "title"
  item_category::ItemCategory category{};           // "category"
  zq_uuid::Uuid<zq_uuid::Vault> vault_id;           // "vaultId"
  std::vector<item_field::ItemField> fields;        // "fields"
  std::vector<item_section::ItemSection> sections;  // "sections"
  std::vector<zq_opaque_types::OpaqueString> tags;  // "tags"
  std::vector<item_website::Website> websites;      // "websites"
  std::uint32_t version = 0;                        // "version"

  bool operator==(const Item&) const = default;
};

// An item to be created: no id or version yet. Only ever read.
struct ItemCreateParams {
  item_category::ItemCategory category{};                          // "category"
  zq_uuid::Uuid<zq_uuid::Vault> vault_id;                          // "vaultId"
  zq_opaque_types::OpaqueString title;                             // "title"
  std::optional<std::vector<item_field::ItemField>> fields;        // "fields"
  std::optional<std::vector<item_section::ItemSection>> sections;  // "sections"
  std::optional<std::vector<zq_opaque_types::OpaqueString>> tags;  // "tags"
  std::optional<std::vector<item_website::Website>> websites;      // "websites"

  bool operator==(const ItemCreateParams&) const = default;
};

// An object (any key order, other keys skipped, a key twice fails) or an
// array of the values in declared order. All nine members are required; a
// null list reads as an empty one. The version is an integer 0..2^32-1.
std::expected<Item, zq_json::Error> read_item(zq_json::Reader& reader);
// Like read_item; only "category", "vaultId" and "title" are required, and
// an absent or null list gives none (lists may be cut off an array's end).
std::expected<ItemCreateParams, zq_json::Error> read_item_create_params(zq_json::Reader& reader);

// One object with the nine members in declared order; lists as arrays.
void write_item(zq_json::Writer& writer, const Item& item);

}  // namespace zq_sdk_core::model::item
