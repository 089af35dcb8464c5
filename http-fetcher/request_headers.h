#pragma once

#include <optional>
#include <string_view>

#include "http-fetcher/error.h"
#include "http-fetcher/http_fetcher.h"

namespace zq_http_fetcher {

// A header name is a token (see is_token).
bool is_valid_header_name(std::string_view name);

// A header value holds no byte 0-8, 10-31 or 127; horizontal tabs and bytes
// from 128 up are allowed, and so is the empty value.
bool is_valid_header_value(std::string_view value);

// The problem of the first entry, in the map's order, that cannot be sent;
// none when every entry is valid.
std::optional<HeaderProblem> find_header_problem(const Headers& headers);

}  // namespace zq_http_fetcher
