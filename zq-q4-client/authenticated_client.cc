/*
 * Carries a route request from validation through the session lock, the send and at most one
 * session renewal to the caller's answer reader. Each stage that fails ends the coroutine with its
 * own error, so later stages can rely on the earlier ones. `create` puts the refresher in place
 * first, and `send` reaches the session only through the guard that refresher hands out.
 */
#include "zq-q4-client/authenticated_client.h"

#include "zq-q4-client/validate.h"

namespace zq_q4_client {

zq_async::Task<std::expected<AuthenticatedQ4Client, Error>> AuthenticatedQ4Client::create(
    std::string url, std::unique_ptr<session_refresher::Authenticator> authenticator,
    UnauthenticatedSession session, Headers default_headers, Clock clock) {
  auto refresher = co_await session_refresher::SessionRefresher::create(
      std::move(authenticator), std::move(session), std::move(clock));
  if (!refresher) co_return std::unexpected(std::move(refresher.error()));
  co_return AuthenticatedQ4Client(std::move(url), std::move(*refresher),
                                  std::move(default_headers));
}

zq_async::Task<std::expected<void, Error>> AuthenticatedQ4Client::send(
    RouteRequest request, AnswerReader read_answer) const {
  // Runs before the session is requested, so an invalid request neither waits for the lock nor
  // sets off a renewal.
  if (auto valid = validate(request.method, request.body); !valid) {
    co_return std::unexpected(std::move(valid.error()));
  }
  auto guard = co_await refresher_->get_session();
  if (!guard) co_return std::unexpected(std::move(guard.error()));

  const std::string url = format_url(url_, request.segments, request.query);
  Headers headers = std::move(request.headers);
  for (const auto& [name, value] : default_headers_)
    insert_header(headers, name.view(), value.view());

  // Method, headers and body are passed without a move here, because the repeat after a 401 needs
  // them intact; only that second send gives them up.
  auto answer =
      co_await guard->session().send(url, request.method, headers, request.body, request.repeat);
  if (!answer && answer.error().is_unauthorized()) {
    // A copy that went out unanswered before this 401 may have taken
    // effect: whatever ends the route says so.
    const bool unanswered_copy = answer.error().is_after_unanswered_copy();
    // Wraps the errors of both the renewal and the second send. With no unanswered copy it passes
    // the error through unchanged.
    auto mark = [unanswered_copy](Error error) {
      return unanswered_copy ? std::move(error).after_unanswered_copy() : std::move(error);
    };
    auto refreshed = co_await refresher_->refresh_session(*guard);
    if (!refreshed) co_return std::unexpected(mark(std::move(refreshed.error())));
    // The session is fetched from the guard again, since the renewal put a new one behind it. A
    // second 401 is returned as an ordinary error, not renewed again.
    answer = co_await guard->session().send(url, std::move(request.method), std::move(headers),
                                            std::move(request.body), request.repeat);
    if (!answer) co_return std::unexpected(mark(std::move(answer.error())));
  }
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (auto read = read_answer(*answer); !read) {
    co_return std::unexpected(Error::deserialization(std::move(read.error())));
  }
  co_return std::expected<void, Error>();
}

Headers default_route_headers() { return Headers{{"ZQ-Data-Consistency", "eventual"}}; }

zq_async::Task<std::expected<AuthenticatedQ4Client, Error>> authenticate(
    UnauthenticatedQ4Client client, std::unique_ptr<session_refresher::Authenticator> authenticator,
    Headers default_headers, Clock clock) {
  // The URL is copied out first because `take_session` consumes the client, and the order in which
  // call arguments are evaluated is not fixed.
  std::string url = client.url();
  co_return co_await AuthenticatedQ4Client::create(std::move(url), std::move(authenticator),
                                                   std::move(client).take_session(),
                                                   std::move(default_headers), std::move(clock));
}

}  // namespace zq_q4_client
