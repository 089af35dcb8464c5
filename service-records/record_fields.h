#pragma once

#include <expected>
#include <optional>
#include <utility>

#include "foundation/json/read.h"
#include "zq-crypto/record_fields.h"

// Helpers for the record readers of the service's records.
namespace zq_q4_types::record_fields {

// Values of types without a default are read into optional slots and taken
// out once the record reader has checked that every required one was met.
using zq_crypto::record_fields::read_into;
using zq_crypto::record_fields::take;

// Reads one value with `read` straight into `out`.
template <typename T, typename ReadFn>
zq_json::Status assign(zq_json::Reader& reader, T& out, ReadFn read) {
  auto value = read(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

}  // namespace zq_q4_types::record_fields
