/*
 * Decides whether a method, body or path identifier is acceptable for a request, reporting a
 * refusal as an error value and keeping no state.
 */
#include "zq-q4-client/validate.h"

#include "zq-q4-client/url.h"

namespace zq_q4_client {

using zq_http_fetcher::Method;

bool method_carries_body(const Method& method) {
  return method == Method::kPost || method == Method::kPut || method == Method::kPatch;
}

std::expected<void, Error> check_path_identifier(std::string_view what, std::string_view text) {
  if (is_path_identifier(text)) return {};
  return std::unexpected(Error::invalid_path_identifier(std::string(what)));
}

std::expected<void, Error> validate(const Method& method, std::span<const std::uint8_t> body) {
  bool carries_body = method_carries_body(method);
  // A method outside the five is refused even with an empty body, so the next test meets only GET
  // and DELETE as bodiless methods.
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
