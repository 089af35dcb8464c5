#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "foundation/json/writer.h"

namespace zq_sdk_core {

// Room reserved up front for one result text.
inline constexpr std::size_t kResultInitialCapacity = 128;

// An empty text buffer with kResultInitialCapacity bytes reserved, for one
// result that is written straight into it.
inline std::string new_result_text() {
  std::string text;
  text.reserve(kResultInitialCapacity);
  return text;
}

// One JSON result, written by `write` (called with a zq_json::Writer&) into a
// new result buffer, with no value tree in between. Writing cannot fail.
template <typename WriteFn>
std::string write_json_result(WriteFn&& write) {
  std::string text = new_result_text();
  zq_json::Writer writer(text);
  std::forward<WriteFn>(write)(writer);
  return text;
}

}  // namespace zq_sdk_core
