#pragma once

#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_opaque_types::opaque_string {

// Reads a JSON string straight into an OpaqueString, with no intermediate
// owned copy; another value is the reader's type error ("a string").
inline std::expected<OpaqueString, zq_json::Error> read_opaque_string(zq_json::Reader& reader) {
  auto token = reader.read_string("a string");
  if (!token) return std::unexpected(std::move(token.error()));
  return OpaqueString(token->text);
}

}  // namespace zq_opaque_types::opaque_string
