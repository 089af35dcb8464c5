#pragma once

#include <cstdint>
#include <string>

#include "foundation/ids/uuid.h"
#include "service-records/schema/categories.h"
#include "service-records/schema/item_state.h"

namespace zq_schema::rows {

// An item as a storage row: both halves encrypted and written as JWE-B
// JSON text, and the clear metadata.
struct ItemRow {
  std::string details;
  std::string overview;
  zq_q4_schema::categories::Category category;
  zq_uuid::Uuid<zq_uuid::Item> item_id;
  std::int64_t created_at = 0;  // Unix seconds
  std::int64_t updated_at = 0;  // Unix seconds
  zq_q4_schema::item::ItemState state = zq_q4_schema::item::ItemState::Active;
  bool favorite = false;
};

}  // namespace zq_schema::rows
