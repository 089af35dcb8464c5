/*
 * Checks headers entry by entry, names by the token rule and values by excluded bytes, stopping at
 * the first problem.
 */
#include "http-fetcher/request_headers.h"

#include <algorithm>

namespace zq_http_fetcher {

bool is_valid_header_name(std::string_view name) { return is_token(name); }

bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    // Where char is signed, 0xC3 would be -61 and count as below 32; as unsigned it is 195 and
    // passes.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 32 && byte != '\t') || byte == 127;
  });
}

std::optional<HeaderProblem> find_header_problem(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!is_valid_header_name(name.view())) return HeaderProblem::InvalidName;
    if (!is_valid_header_value(value.view())) return HeaderProblem::InvalidValue;
  }
  return std::nullopt;
}

}  // namespace zq_http_fetcher
