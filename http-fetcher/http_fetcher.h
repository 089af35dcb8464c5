#pragma once

#include <cstdint>
#include <expected>
#include <functional>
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

// A pool of connections of its own, for a short run of requests that must
// not meet a pooled connection the service may be closing for idleness (a
// sign-in). Its first request opens a new connection; each later one rides
// a connection of the scope that carried an exchange within the last second,
// else opens a new one. Its connections are closed once the scope and every
// request that used it are gone. Made by HttpFetcher::new_connection_scope.
class ConnectionScope {
 public:
  virtual ~ConnectionScope() = default;
};

// Reads an answer's body inside the request's task, on the polling thread,
// and may replace it (by its plaintext, say). False when the body does not
// read as it must: the connection that carried it may be out of step, so it
// carries no further request (one that took it in the meantime is checked
// on its own); the request still completes with the body as the check left
// it, and the caller reports its own error.
using AnswerCheck = std::function<bool(Bytes& body)>;

// How one request is sent, beyond what goes on the wire.
struct RequestOptions {
  InFlightHold hold = {};
  // Sends every exchange of the request (redirects included) on a new
  // connection instead of a pooled one: for a request sent once more after
  // its pooled connection died.
  bool fresh_connection = false;
  // The connections to use; null for the fetcher's shared pool.
  std::shared_ptr<ConnectionScope> scope = {};
  // See AnswerCheck; none: every answer that arrived whole reads.
  AnswerCheck check_answer = {};
  // Called on the fetcher's I/O thread, before `hold` is released, when the
  // exchange ended because no byte of an answer arrived within the time
  // limit, also when the request's task is gone by then. Must be quick and
  // must not block; it runs no host code.
  std::function<void()> on_no_answer = {};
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
  // processed. Every request of the process, whatever its client, may ride
  // a pooled connection whose last answer arrived whole, unless that answer
  // failed its AnswerCheck or any byte waits on the connection (encrypted
  // ones included); else the request goes out on a new one (it was not
  // sent). An answer that fails to arrive whole (cut short, longer than
  // announced, broken off) fails the request (Error::Transport, saying so)
  // and its connection is closed. An answer of status 400 to 599 ends the
  // exchange as soon as its head has arrived. Out of memory while the
  // answer arrives fails the request (Error::Transport); the process goes
  // on.
  virtual zq_async::Task<FetchResult> request(std::string_view url, Method method, Headers headers,
                                              Bytes body, RequestOptions options) = 0;

  // A new scope of connections for RequestOptions::scope; null where the
  // fetcher keeps one pool only.
  virtual std::shared_ptr<ConnectionScope> new_connection_scope() { return nullptr; }
};

}  // namespace zq_http_fetcher
