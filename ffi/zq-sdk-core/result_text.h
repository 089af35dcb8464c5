#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core {

// The text of an operation's result. It may hold secrets (a resolved value,
// an item with its fields), so its buffer is wiped whenever it grows or is
// released, on every path.
using ResultText = zq_opaque_types::OpaqueString;

// Room reserved up front for one result text.
inline constexpr std::size_t kResultInitialCapacity = 128;

// An empty result text with kResultInitialCapacity bytes reserved, for one
// result that is written straight into it.
inline ResultText new_result_text() {
  ResultText text;
  text.reserve(kResultInitialCapacity);
  return text;
}

// One JSON result, written by `write` (called with a zq_json::Writer&) into a
// new result text, with no value tree in between. Writing cannot fail.
template <typename WriteFn>
ResultText write_json_result(WriteFn&& write) {
  ResultText text = new_result_text();
  zq_json::Writer writer(text);
  std::forward<WriteFn>(write)(writer);
  return text;
}

}  // namespace zq_sdk_core
