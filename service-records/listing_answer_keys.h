#pragma once

#include <array>
#include <cstddef>

#include "foundation/json/read.h"

// The keys of a listing answer (VaultItemsOverviewsResponse) in their order
// (that of its positional form) and which may be left out, for the readers
// of listing answers.
namespace zq_q4_client::routes::vault {

enum ListingField : std::size_t {
  kContentVersion,
  kBatchComplete,
  kDeletedItemUuids,
  kItems,
  kListingFieldCount
};
inline constexpr std::array<zq_json::Field, kListingFieldCount> kListingFields = {{
    {"contentVersion", zq_json::Presence::kRequired},
    {"batchComplete", zq_json::Presence::kRequired},
    {"deletedItemUuids", zq_json::Presence::kOptional},
    {"items", zq_json::Presence::kOptional},
}};
static_assert(zq_json::every_field_keyed(kListingFields), "a listing field without its key");

}  // namespace zq_q4_client::routes::vault
