/*
 * Turns a caller's request into an exchange on the shared fetcher. request() is a thin layer over
 * send_once(): it tries once and, if may_send_again allows it, once more on a fresh connection.
 * send_once() completes the headers, calls the header source and hands the request to the fetcher
 * with the session's choice of connection. That choice lives in scope_ and fresh_connections_,
 * which for_sign_in() sets and after_sign_in() clears on a copy, leaving the original as it was.
 */
#include "zq-q4-client/unauthenticated_session.h"

#include "zq-q4-client/resend.h"

namespace zq_q4_client {

UnauthenticatedSession::UnauthenticatedSession(
    std::string zq_user_agent, std::string user_agent, std::string client,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher, Headers extra_headers,
    HeaderSource header_source)
    : zq_user_agent_(std::move(zq_user_agent)),
      user_agent_(std::move(user_agent)),
      client_(std::move(client)),
      fetcher_(std::move(fetcher)),
      extra_headers_(std::move(extra_headers)),
      header_source_(std::move(header_source)) {}

UnauthenticatedSession UnauthenticatedSession::for_device(
    const zq_device::device::SdkDevice& device,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher, Headers extra_headers,
    HeaderSource header_source) {
  // Separate statements fix the order in which the device is asked; as arguments of one call their
  // order would be unspecified.
  std::string zq_user_agent = device.zq_user_agent();
  std::string user_agent = device.analytics_user_agent();
  std::string client = device.descriptor();
  return UnauthenticatedSession(std::move(zq_user_agent), std::move(user_agent), std::move(client),
                                std::move(fetcher), std::move(extra_headers),
                                std::move(header_source));
}

UnauthenticatedSession UnauthenticatedSession::with_fetcher(
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) const {
  UnauthenticatedSession copy = *this;
  copy.fetcher_ = std::move(fetcher);
  return copy;
}

UnauthenticatedSession UnauthenticatedSession::for_sign_in() const {
  UnauthenticatedSession copy = *this;
  copy.scope_ = fetcher_->new_connection_scope();
  // A null scope means the fetcher gave none, so the copy falls back to a new connection for each
  // request. Either way is_for_sign_in() is true for the copy.
  copy.fresh_connections_ = copy.scope_ == nullptr;
  return copy;
}

UnauthenticatedSession UnauthenticatedSession::after_sign_in() const {
  UnauthenticatedSession copy = *this;
  copy.scope_ = nullptr;
  copy.fresh_connections_ = false;
  return copy;
}

zq_async::Task<std::expected<Bytes, Error>> UnauthenticatedSession::request(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body) const {
  // Headers and body are copied here, not moved, because a second try needs the caller's
  // originals. send_once() adds to its own copy, so the repeat asks the header source again.
  auto answer = co_await send_once(url, method, headers, body, false);
  if (answer || !may_send_again(answer.error(), method, WriteRepeat::kHarmful)) {
    co_return answer;
  }
  co_return co_await send_once(url, std::move(method), std::move(headers), std::move(body), true);
}

zq_async::Task<std::expected<Bytes, Error>> UnauthenticatedSession::send_once(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body,
    bool fresh_connection, zq_http_fetcher::AnswerCheck check_answer) const {
  // Order is precedence: with these three moved below the loop, an extra "User-Agent" would be
  // lost.
  insert_header(headers, "ZQ-User-Agent", zq_user_agent_);
  insert_header(headers, "User-Agent", user_agent_);
  insert_header(headers, "X-Tallowick-Client", client_);
  for (const auto& [name, value] : extra_headers_)
    insert_header(headers, name.view(), value.view());
  // An empty std::function throws when called, so a session without a source skips this step.
  if (header_source_) {
    auto header = header_source_();
    if (!header) co_return std::unexpected(std::move(header.error()));
    insert_header(headers, header->first, header->second);
  }

  // Built as a named value, and the task started outside co_await: g++ 12
  // destroys an aggregate temporary in the arguments of an awaited call
  // twice.
  zq_http_fetcher::RequestOptions options{
      .hold = {},
      .fresh_connection = fresh_connection || fresh_connections_,
      .scope = scope_,
      .check_answer = std::move(check_answer)};
  auto sending = fetcher_->request(url, std::move(method), std::move(headers), std::move(body),
                                   std::move(options));
  auto answer = co_await std::move(sending);
  if (!answer) co_return std::unexpected(Error::http(std::move(answer.error())));
  co_return std::move(*answer);
}

}  // namespace zq_q4_client
