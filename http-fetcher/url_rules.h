#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "http-fetcher/error.h"
#include "http-fetcher/method.h"

namespace zq_client_fetcher {

// The builder error for a request URL that cannot be sent: one that does not
// parse as an absolute URL, or whose scheme is not http or https. None when
// the URL can be sent.
std::optional<zq_http_fetcher::ClientError> check_request_url(const std::string& url);

// Redirects followed in a row before the request fails.
inline constexpr int kMaxRedirects = 10;

// Send the next request of the chain.
struct FollowRedirect {
  std::string url;
  zq_http_fetcher::Method method;
  bool keep_body;
};
// The chain ends with this error.
struct RefuseRedirect {
  zq_http_fetcher::ClientError error;
};
// The answer is not a redirect to follow; it is the final answer.
struct KeepAnswer {};
using RedirectDecision = std::variant<KeepAnswer, FollowRedirect, RefuseRedirect>;

// What to do with an answer of `status` to `method` on `current_url`, after
// `followed` redirects. `location` is the absolute URL that the answer points
// to, if any. 301, 302 and 303 turn every method but GET and HEAD into a GET
// without body; 307 and 308 keep method and body. Only http and https
// targets are followed, never from https down to http, and at most
// kMaxRedirects in a row.
RedirectDecision decide_redirect(std::string_view current_url, long status,
                                 const std::optional<std::string>& location,
                                 const zq_http_fetcher::Method& method, int followed);

}  // namespace zq_client_fetcher
