#pragma once

#include <cstdint>

#include "foundation/json/read.h"

// The keys of an item record as the service writes it, for the readers of
// item records (the general one in vault_item.cc, the listing's fast one in
// listing_text.cc): each key's text and presence, in one switch. A key
// added to ItemField with its text fails to build until each reader has its
// branch.
namespace zq_q4_types::vault::item {

enum class ItemField : std::uint8_t {
  kUuid,
  kCreatedAt,
  kUpdatedAt,
  kTrashed,
  kTemplateUuid,
  kFaveIndex,
  kChangerUuid,
  kItemVersion,
  kEncOverview,
};
constexpr ItemField last_value(ItemField) { return ItemField::kEncOverview; }

// The required keys are checked for presence in this order; trashed and
// faveIndex have defaults.
constexpr zq_json::Field item_field(ItemField field) {
  using enum ItemField;
  using zq_json::Presence;
  switch (field) {
    case kUuid:
      return {"uuid"};
    case kCreatedAt:
      return {"createdAt"};
    case kUpdatedAt:
      return {"updatedAt"};
    case kTrashed:
      return {"trashed", Presence::kDefaulted};
    case kTemplateUuid:
      return {"templateUuid"};
    case kFaveIndex:
      return {"faveIndex", Presence::kDefaulted};
    case kChangerUuid:
      return {"changerUuid"};
    case kItemVersion:
      return {"itemVersion"};
    case kEncOverview:
      return {"encOverview"};
  }
  return {};
}

// An item record is read as an object only.
inline constexpr auto kItemRecord = zq_json::record_spec<item_field>("struct VaultItemData");

}  // namespace zq_q4_types::vault::item
