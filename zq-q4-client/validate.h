#pragma once

#include <cstdint>
#include <expected>
#include <span>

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

// Whether requests with this method carry an (encrypted) body: POST, PUT
// and PATCH.
bool method_carries_body(const zq_http_fetcher::Method& method);

}  // namespace zq_q4_client
