/*
 * Holds the letters in one switch that writing calls directly and reading searches in reverse, so
 * both directions agree.
 */
#include "service-records/schema/item_state.h"

#include "foundation/json/enum_names.h"

namespace zq_q4_schema::item {
namespace {

constexpr std::string_view letter_of(ItemState state) {
  switch (state) {
    case ItemState::Active:
      return "N";
    case ItemState::Trashed:
      return "Y";
    case ItemState::Deleted:
      return "D";
  }
  return {};
}

}  // namespace

ItemState item_state_from(std::string_view letter) {
  // An unmatched text is no error: value_or turns the missing result into Active.
  return zq_json::enum_named<letter_of>(letter).value_or(ItemState::Active);
}

std::string_view item_state_letter(ItemState state) { return letter_of(state); }

}  // namespace zq_q4_schema::item
