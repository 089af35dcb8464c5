#include "service-records/schema/item_state.h"

namespace zq_q4_schema::item {

ItemState item_state_from(std::string_view letter) {
  if (letter == "Y") return ItemState::Trashed;
  if (letter == "D") return ItemState::Deleted;
  return ItemState::Active;
}

std::string_view item_state_letter(ItemState state) {
  switch (state) {
    case ItemState::Trashed:
      return "Y";
    case ItemState::Deleted:
      return "D";
    case ItemState::Active:
      break;
  }
  return "N";
}

}  // namespace zq_q4_schema::item
