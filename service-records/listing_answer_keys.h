#pragma once

#include <cstdint>

#include "foundation/json/read.h"

// The keys of a listing answer (VaultItemsOverviewsResponse) in their order
// (that of its positional form) and which may be left out, in one switch,
// for the readers of listing answers (the general one in vault_item.cc, the
// fast one in listing_text.cc). A key added to ListingField with its text
// fails to build until each reader has its branch.
namespace zq_q4_client::routes::vault {

enum class ListingField : std::uint8_t {
  kContentVersion,
  kBatchComplete,
  kDeletedItemUuids,
  kItems,
};
constexpr ListingField last_value(ListingField) { return ListingField::kItems; }

constexpr zq_json::Field listing_field(ListingField field) {
  using enum ListingField;
  using zq_json::Presence;
  switch (field) {
    case kContentVersion:
      return {"contentVersion"};
    case kBatchComplete:
      return {"batchComplete"};
    case kDeletedItemUuids:
      return {"deletedItemUuids", Presence::kOptional};
    case kItems:
      return {"items", Presence::kOptional};
  }
  return {};
}

inline constexpr auto kListingRecord =
    zq_json::record_spec<listing_field>("struct VaultItemsOverviewsResponse");

}  // namespace zq_q4_client::routes::vault
