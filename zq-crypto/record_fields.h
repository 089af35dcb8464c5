#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"

// Helpers for the record readers of this component: values are read into
// optional slots while the record is read, then taken out once the record
// reader has checked that every required field was present.
namespace zq_crypto::record_fields {

// Reads one value with `read` into `slot`.
template <typename T, typename ReadFn>
zq_json::Status read_into(zq_json::Reader& reader, std::optional<T>& slot, ReadFn read) {
  auto value = read(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  slot.emplace(std::move(*value));
  return {};
}

// The value of a required field; the record reader guarantees it is set.
template <typename T>
T take(std::optional<T>& slot) {
  if (!slot) zq_unreachable::unreachable("record reader left a required field unset");
  return std::move(*slot);
}

}  // namespace zq_crypto::record_fields
