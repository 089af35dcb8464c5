/*
 * Checks the length first, then each character against explicit ranges, so the current locale has
 * no say in it.
 */
#include "ffi/zq-sdk-core/parse_uuid.h"

#include <algorithm>

namespace zq_sdk_core::model::item {

bool is_valid_uuid(std::string_view text) {
  constexpr std::size_t kUuidLength = 26;
  return text.size() == kUuidLength && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace zq_sdk_core::model::item
