#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The keys of an item record as the service writes it, for the readers of
// item records.
namespace zq_q4_types::vault::item {

enum ItemField : std::size_t {
  kUuid,
  kCreatedAt,
  kUpdatedAt,
  kTrashed,
  kTemplateUuid,
  kFaveIndex,
  kChangerUuid,
  kItemVersion,
  kEncOverview,
  kItemFieldCount,
};
inline constexpr std::array<std::string_view, kItemFieldCount> kItemKeys = {
    "uuid",      "createdAt",   "updatedAt",   "trashed",    "templateUuid",
    "faveIndex", "changerUuid", "itemVersion", "encOverview"};
static_assert(std::ranges::none_of(kItemKeys, [](std::string_view key) { return key.empty(); }),
              "an item record field without its key");
// Checked for presence in this order; trashed and faveIndex have defaults.
inline constexpr std::array<ItemField, 7> kRequiredItemFields = {
    kUuid, kCreatedAt, kUpdatedAt, kTemplateUuid, kChangerUuid, kItemVersion, kEncOverview};

}  // namespace zq_q4_types::vault::item
