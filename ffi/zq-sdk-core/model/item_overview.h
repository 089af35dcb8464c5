#pragma once

#include <string>
#include <vector>

#include "ffi/zq-sdk-core/model/item_category.h"
#include "ffi/zq-sdk-core/model/item_website.h"
#include "foundation/ids/uuid.h"
#include "foundation/json/writer.h"

namespace zq_sdk_core::model::item_overview {

// One entry of an item listing. Only ever written.
struct ItemOverview {
  zq_uuid::Uuid<zq_uuid::Item> id;              // "id"
  std::string title;                            // "title"
  item_category::ItemCategory category{};       // "category"
  zq_uuid::Uuid<zq_uuid::Vault> vault_id;       // "vaultId"
  std::vector<item_website::Website> websites;  // "websites"

  bool operator==(const ItemOverview&) const = default;
};

void write_item_overview(zq_json::Writer& writer, const ItemOverview& overview);

}  // namespace zq_sdk_core::model::item_overview
