#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "http-fetcher/http_fetcher.h"
#include "zq-q4-client/error.h"

namespace zq_q4_client {

// Whether a request with this method and body may be sent: GET, POST, PUT,
// DELETE and PATCH only (else Internal with UnsupportedHttpMethod), and a
// non-empty body only with POST, PUT or PATCH (else Internal with
// UnsupportedRequestBody). The method is checked first; an empty body counts
// as none.
std::expected<void, Error> validate(const zq_http_fetcher::Method& method,
                                    std::span<const std::uint8_t> body);

// Nothing when `text` may stand as a segment of a request path
// (is_path_identifier); else InvalidPathIdentifier, whose text names `what`
// (e.g. "vault id") and never shows `text`. Callers check every identifier
// before they build a URL, so nothing is sent for a refused one.
std::expected<void, Error> check_path_identifier(std::string_view what, std::string_view text);

// Whether requests with this method carry an (encrypted) body: POST, PUT
// and PATCH.
bool method_carries_body(const zq_http_fetcher::Method& method);

}  // namespace zq_q4_client
