#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/ids/uuid.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/overview.h"
#include "service-records/file_reference.h"
#include "service-records/schema/categories.h"
#include "service-records/schema/item_state.h"

namespace zq_model_item {

// The identity and bookkeeping of a stored item, from the service's record.
struct ItemMetadata {
  zq_uuid::Uuid<zq_uuid::Item> uuid;  // never changes once the item exists
  zq_q4_schema::categories::Category category;
  std::int64_t created_at = 0;  // Unix seconds
  std::int64_t updated_at = 0;  // Unix seconds
  std::int64_t version = 0;
  bool favorite = false;
  // The service's favourite index as read (it orders the favourites); none
  // for an item the program made. Written back while the item stays a
  // favourite.
  std::optional<std::int64_t> favorite_index = std::nullopt;
  zq_q4_schema::item::ItemState state = zq_q4_schema::item::ItemState::Active;
  // The files the service's record refers to, as read; none for an item
  // the program made. Sent back unchanged with every patch of the item.
  std::vector<zq_q4_types::vault::item::FileReference> file_references = {};
};

// One decrypted item: its bookkeeping, overview and details. A plain value;
// copies share nothing but immutable identifier texts.
struct Item {
  ItemMetadata metadata;
  ItemOverview overview;
  ItemDetails details;
};

}  // namespace zq_model_item
