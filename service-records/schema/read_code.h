#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_schema {

// Reads one of the service's codes: a JSON string, or an object whose one
// key is the code and whose value is null. Gives the code's index in
// `codes`; a text that is none of them gives `fallback`, or without one
// fails with the unknown-variant error. Any other JSON value fails with
// the invalid-type error expecting "variant identifier".
std::expected<std::size_t, zq_json::Error> read_code(zq_json::Reader& reader,
                                                     std::span<const std::string_view> codes,
                                                     std::optional<std::size_t> fallback);

}  // namespace zq_q4_schema
