#include "zq-q4-client/validate.h"

namespace zq_q4_client {

using zq_http_fetcher::Method;

bool method_carries_body(const Method& method) {
  return method == Method::kPost || method == Method::kPut || method == Method::kPatch;
}

std::expected<void, Error> validate(const Method& method, std::span<const std::uint8_t> body) {
  bool carries_body = method_carries_body(method);
  if (!carries_body && method != Method::kGet && method != Method::kDelete) {
    return std::unexpected(
        Error::internal(InternalIssue(InternalIssue::Kind::UnsupportedHttpMethod, method)));
  }
  if (!carries_body && !body.empty()) {
    return std::unexpected(
        Error::internal(InternalIssue(InternalIssue::Kind::UnsupportedRequestBody, method)));
  }
  return {};
}

}  // namespace zq_q4_client
