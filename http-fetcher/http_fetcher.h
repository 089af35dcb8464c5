#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/async/task.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/opaque/secret_bytes.h"
#include "http-fetcher/error.h"
#include "http-fetcher/method.h"

namespace zq_http_fetcher {

// Request and answer bodies. They can hold secrets (sign-in values, session
// material), so they are wiped when released; the layers above take them
// over without copying.
using Bytes = zq_opaque_types::SecretBytes;

// A header name or value. Values can hold a session id, so the texts are
// wiped when released.
using HeaderText = zq_opaque_types::OpaqueString;

// Request headers: name to value. Names are compared as exact texts, so two
// spellings that differ in letter case are two entries (both are sent).
using Headers = std::map<HeaderText, HeaderText, std::less<>>;

// The whole body of an answer whose status is not 400 to 599, or the error.
using FetchResult = std::expected<Bytes, Error>;

// Anything a caller wants kept alive for as long as its request is on the
// wire: the fetcher holds it until the exchange has ended (answered, failed
// or timed out), even when the request's task is dropped before that. A
// caller holds a lock with it, so that a dropped operation cannot let the
// next request overtake one still in flight. May be empty.
using InFlightHold = std::shared_ptr<const void>;

// How one request is sent, beyond what goes on the wire.
struct RequestOptions {
  InFlightHold hold;
  // Sends every exchange of the request (redirects included) on a new
  // connection instead of a pooled one: for a request sent once more after
  // its pooled connection died.
  bool fresh_connection = false;
};

// Sends one HTTP request and hands back the answer's body. One call is one
// request: nothing retries.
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
  // the wire lets the exchange run to its end unobserved; `options.hold` is
  // released only then (at once if nothing was sent).
  //
  // The request is sent at most once: a connection that dies after taking
  // the request fails it (Error::Transport), also when it was a reused one;
  // the error's resend_hint() then tells whether the request may have been
  // processed. An answer of status 400 to 599 ends the exchange as soon as
  // its head has arrived. Out of memory while the answer arrives fails the
  // request (Error::Transport); the process goes on.
  virtual zq_async::Task<FetchResult> request(std::string_view url, Method method, Headers headers,
                                              Bytes body, RequestOptions options) = 0;
};

}  // namespace zq_http_fetcher
