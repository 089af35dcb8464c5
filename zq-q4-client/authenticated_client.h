#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/async/task.h"
#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "zq-q4-client/error.h"
#include "zq-q4-client/resend.h"
#include "zq-q4-client/session_refresher.h"
#include "zq-q4-client/unauthenticated_client.h"
#include "zq-q4-client/url.h"

namespace zq_q4_client {

// Reads the decrypted answer of a route, which it may take over; a failure
// becomes Deserialization.
using AnswerReader = std::function<std::expected<void, zq_json::Error>(Bytes& answer)>;

// One request of a route, as the route pattern takes it. The texts behind
// `segments` and `query` must outlive the request's task.
struct RouteRequest {
  zq_http_fetcher::Method method;
  std::span<const std::string_view> segments;
  Headers headers = {};
  std::span<const QueryPair> query = {};
  Bytes body = {};
  // Whether a write may be sent once more after its kept-alive connection
  // died before any answer (see WriteRepeat).
  WriteRepeat repeat = WriteRepeat::kHarmful;
};

// The route pattern that every request of a signed-in client follows.
class AuthenticatedClient {
 public:
  virtual ~AuthenticatedClient() = default;

  // Checks method and body (Internal; nothing locked or sent), takes the
  // session (waiting for the session lock; renewing an idle session first),
  // sends the request with the call's headers and, on top, the client's
  // default headers, and on an HTTP 401 answer renews the session once and
  // sends the same request again through the new session; a second failure
  // of any kind ends the route. Each of the two sends goes out once more,
  // as a new request on a fresh connection, where AuthenticatedSession::send
  // allows it for `request.repeat`; a failure after a copy that got no
  // answer is marked Error::after_unanswered_copy, also when a 401 and the
  // renewal came between. `read_answer` reads the decrypted answer;
  // its failure is Deserialization. The session lock is held from before the
  // first send until the answer has been read. The client must outlive the
  // task.
  virtual zq_async::Task<std::expected<void, Error>> send(RouteRequest request,
                                                          AnswerReader read_answer) const = 0;

  // Waits for `mutex`, a lock of this client taken before its session lock
  // (such as a cache lock held while a missing entry is fetched), under the
  // rule of the session lock: fails with NotSentServiceDidNotAnswer when a
  // request of the client went unanswered since the calling call's first
  // turn (see session_refresher::SessionLock). `mutex` must outlive the
  // task.
  virtual zq_async::Task<std::expected<zq_async::AsyncMutexGuard, Error>> take_turn(
      zq_async::AsyncMutex& mutex) const = 0;
};

// The route pattern with the decrypted answer read by `parse` (Bytes& ->
// std::expected<T, zq_json::Error>; it may take the answer over). The texts
// behind the request's segments and query and the client must outlive the
// task.
template <class ParseFn, class T = typename std::invoke_result_t<ParseFn&, Bytes&>::value_type>
zq_async::Task<std::expected<T, Error>> parse_route(const AuthenticatedClient& client,
                                                    RouteRequest route_request, ParseFn parse) {
  std::optional<T> record;
  AnswerReader read_answer = [&record,
                              &parse](Bytes& answer) -> std::expected<void, zq_json::Error> {
    auto value = parse(answer);
    if (!value) return std::unexpected(std::move(value.error()));
    record.emplace(std::move(*value));
    return {};
  };
  auto sent = co_await client.send(std::move(route_request), std::move(read_answer));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return std::move(*record);
}

// The same with the answer read as one JSON document (only white space may
// surround it) by `read` (zq_json::Reader& -> std::expected<T,
// zq_json::Error>).
template <class ReadFn,
          class T = typename std::invoke_result_t<ReadFn&, zq_json::Reader&>::value_type>
zq_async::Task<std::expected<T, Error>> read_route(const AuthenticatedClient& client,
                                                   RouteRequest route_request, ReadFn read) {
  return parse_route(client, std::move(route_request),
                     [read = std::move(read)](Bytes& answer) mutable {
                       return zq_json::from_bytes(answer, read);
                     });
}

// The same with the request's parts given one by one; writes are never sent
// twice.
template <class ReadFn,
          class T = typename std::invoke_result_t<ReadFn&, zq_json::Reader&>::value_type>
zq_async::Task<std::expected<T, Error>> request_with_headers_and_query_parameters(
    const AuthenticatedClient& client, zq_http_fetcher::Method method,
    std::span<const std::string_view> segments, Headers headers, std::span<const QueryPair> query,
    Bytes body, ReadFn read) {
  // Built as a named value: g++ 12 mishandles aggregate temporaries in the
  // arguments of an awaited call.
  RouteRequest route_request{std::move(method), segments, std::move(headers), query,
                             std::move(body)};
  co_return co_await read_route(client, std::move(route_request), std::move(read));
}

// The same without a query.
template <class ReadFn>
auto request_with_headers(const AuthenticatedClient& client, zq_http_fetcher::Method method,
                          std::span<const std::string_view> segments, Headers headers, Bytes body,
                          ReadFn read) {
  return request_with_headers_and_query_parameters(client, std::move(method), segments,
                                                   std::move(headers), {}, std::move(body),
                                                   std::move(read));
}

// The same without headers of the call's own and without a query.
template <class ReadFn>
auto request(const AuthenticatedClient& client, zq_http_fetcher::Method method,
             std::span<const std::string_view> segments, Bytes body, ReadFn read) {
  return request_with_headers_and_query_parameters(client, std::move(method), segments, Headers{},
                                                   {}, std::move(body), std::move(read));
}

// The service client of a signed-in client: its base URL, its session
// refresher and the default headers that every route request carries.
// Movable, but not while a route runs: route tasks borrow it.
class AuthenticatedQ4Client final : public AuthenticatedClient {
 public:
  // Builds the session refresher (which signs in and verifies the first
  // session) and then the client. All arguments are taken over. `clock`
  // decides idle expiry.
  static zq_async::Task<std::expected<AuthenticatedQ4Client, Error>> create(
      std::string url, std::unique_ptr<session_refresher::Authenticator> authenticator,
      UnauthenticatedSession session, Headers default_headers, Clock clock = zq_now::now);

  zq_async::Task<std::expected<void, Error>> send(RouteRequest request,
                                                  AnswerReader read_answer) const override;
  zq_async::Task<std::expected<zq_async::AsyncMutexGuard, Error>> take_turn(
      zq_async::AsyncMutex& mutex) const override {
    return refresher_->session_lock().take_turn(mutex);
  }

  const std::string& url() const { return url_; }
  const Headers& default_headers() const { return default_headers_; }
  session_refresher::SessionRefresher& session_refresher() const { return *refresher_; }

 private:
  AuthenticatedQ4Client(std::string url,
                        std::unique_ptr<session_refresher::SessionRefresher> refresher,
                        Headers default_headers)
      : url_(std::move(url)),
        refresher_(std::move(refresher)),
        default_headers_(std::move(default_headers)) {}

  std::string url_;
  std::unique_ptr<session_refresher::SessionRefresher> refresher_;
  Headers default_headers_;
};

// The header map that a signed-in client adds to every route request:
// ZQ-Data-Consistency: eventual.
Headers default_route_headers();

// Signs in over `client`'s session with `authenticator` and builds the
// authenticated client on `client`'s URL (AuthenticatedQ4Client::create).
zq_async::Task<std::expected<AuthenticatedQ4Client, Error>> authenticate(
    UnauthenticatedQ4Client client, std::unique_ptr<session_refresher::Authenticator> authenticator,
    Headers default_headers, Clock clock = zq_now::now);

}  // namespace zq_q4_client
