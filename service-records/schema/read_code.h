#pragma once

#include <expected>
#include <optional>

#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "foundation/json/reader.h"

namespace zq_q4_schema {

// Fails unless the next value may be a code: with the invalid-type error
// expecting "variant identifier" for anything but a string or an object.
std::expected<void, zq_json::Error> expect_code(zq_json::Reader& reader);

// Reads one of the service's codes: a JSON string, or an object whose one
// key is the code and whose value is null. The codes come from `kCode`, a
// switch over the enumeration, which declares its last value beside it (see
// foundation/json/enum_names.h). A text that is no code gives `fallback`, or
// without one fails with the unknown-variant error; any other JSON value
// fails as expect_code says.
template <auto kCode>
std::expected<zq_json::NamedEnum<kCode>, zq_json::Error> read_code(
    zq_json::Reader& reader, std::optional<zq_json::NamedEnum<kCode>> fallback) {
  if (auto code = expect_code(reader); !code) return std::unexpected(std::move(code.error()));
  return zq_json::read_named_enum<kCode>(reader, fallback);
}

}  // namespace zq_q4_schema
