#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ffi/zq-sdk-core/model/item_category.h"
#include "ffi/zq-sdk-core/model/item_website.h"
#include "foundation/ids/uuid.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core::model::item_overview {

// One entry of an item listing. Only ever written. Its title and websites
// are decrypted item text.
struct ItemOverview {
  zq_uuid::Uuid<zq_uuid::Item> id;              // "id"
  zq_opaque_types::OpaqueString title;          // "title"
  item_category::ItemCategory category{};       // "category"
  zq_uuid::Uuid<zq_uuid::Vault> vault_id;       // "vaultId"
  std::vector<item_website::Website> websites;  // "websites"

  bool operator==(const ItemOverview&) const = default;
};

void write_item_overview(zq_json::Writer& writer, const ItemOverview& overview);

// The same object from its parts; `write_websites(writer)` writes the
// elements of "websites".
template <typename WriteWebsites>
void write_item_overview_parts(zq_json::Writer& writer, std::string_view id, std::string_view title,
                               item_category::ItemCategory category, std::string_view vault_id,
                               WriteWebsites&& write_websites) {
  writer.begin_object();
  writer.key("id");
  writer.string(id);
  writer.key("title");
  writer.string(title);
  writer.key("category");
  item_category::write_item_category(writer, category);
  writer.key("vaultId");
  writer.string(vault_id);
  writer.key("websites");
  writer.begin_array();
  write_websites(writer);
  writer.end_array();
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item_overview
