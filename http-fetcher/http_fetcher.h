#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/async/task.h"
#include "http-fetcher/error.h"
#include "http-fetcher/method.h"

namespace zq_http_fetcher {

using Bytes = std::vector<std::uint8_t>;

// Request headers: name to value. Names are compared as exact texts, so two
// spellings that differ in letter case are two entries (both are sent).
using Headers = std::map<std::string, std::string>;

// The whole body of an answer whose status is not 400 to 599, or the error.
using FetchResult = std::expected<Bytes, Error>;

// Sends one HTTP request and hands back the answer's body. One call is one
// exchange: nothing retries.
//
// Threading: shared between clients by reference counting and called from
// any thread, also concurrently; implementations take no lock that a caller
// could notice.
class HttpFetcher {
 public:
  virtual ~HttpFetcher() = default;

  // Builds the request's future and does nothing else: all work happens
  // inside the polls of the returned task. `url` is borrowed and must outlive
  // the task. A GET sends no body, whatever `body` holds; every other method
  // sends `body`, an empty one included. Headers are checked before anything
  // is sent (Error::HeaderParse). Dropping the task while the request is on
  // the wire lets the exchange run to its end unobserved.
  virtual zq_async::Task<FetchResult> request(std::string_view url, Method method, Headers headers,
                                              Bytes body) = 0;
};

}  // namespace zq_http_fetcher
