#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zq_q4_client {

using QueryPair = std::pair<std::string, std::string>;

// The URL of a service request: `base`, the segments joined with "/", "?"
// and the query pairs written "key=value" and joined with "&". Nothing is
// encoded or checked and nothing is put between the base and the first
// segment, so the base normally ends in "/". The "?" is always written.
// Segments that come from identifiers must pass `is_path_identifier` first.
std::string format_url(std::string_view base, std::span<const std::string_view> segments,
                       std::span<const QueryPair> query = {});

// Whether `text` may stand as one segment of a request path: at least one
// byte, every byte an ASCII letter, an ASCII digit, "-" or "_". This keeps
// "/", "?", "#", "%", "." and ".." (and everything else that would change
// which resource the URL names) out of the path.
bool is_path_identifier(std::string_view text);

}  // namespace zq_q4_client
