#pragma once

#include <cstdint>
#include <string_view>

namespace zq_q4_schema::item {

// The state of a stored item, with the letters the service writes for it.
enum class ItemState : std::uint8_t {
  Active,   // "N"
  Trashed,  // "Y"
  Deleted,  // "D"
};
constexpr ItemState last_value(ItemState) { return ItemState::Deleted; }

// "Y" gives Trashed, "D" Deleted, and every other text (the empty one and
// lower-case letters included) Active.
ItemState item_state_from(std::string_view letter);

// "N", "Y" or "D".
std::string_view item_state_letter(ItemState state);

}  // namespace zq_q4_schema::item
