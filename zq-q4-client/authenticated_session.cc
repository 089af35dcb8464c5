#include "zq-q4-client/authenticated_session.h"

#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"
#include "zq-q4-client/validate.h"

namespace zq_q4_client {

AuthenticatedSession::AuthenticatedSession(UnauthenticatedSession unauthenticated,
                                           AuthenticatedSessionDetails details, Clock clock)
    : details_(std::move(details)),
      unauthenticated_(std::move(unauthenticated)),
      last_used_(clock()),
      clock_(std::move(clock)) {}

bool AuthenticatedSession::is_expired() const {
  zq_now::TimePoint now = clock_();
  if (now < last_used_) return true;
  return now - last_used_ > kIdleLimit;
}

namespace {

// The body as sent: the compact JSON of its JWE-B under the session key.
std::expected<Bytes, Error> seal_body(const zq_crypto::session_key::SessionKey& key,
                                      const Bytes& plaintext) {
  auto sealed = key.encrypt(plaintext);
  if (!sealed) return std::unexpected(Error::encryption(std::move(sealed.error())));
  // Its key id is the session id: the text is written into a wiping buffer.
  zq_opaque_types::OpaqueString json;
  zq_json::Writer writer(json);
  sealed->write(writer);
  return to_bytes(json.view());
}

}  // namespace

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::request(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body) const {
  return send(url, std::move(method), std::move(headers), std::move(body), WriteRepeat::kHarmful);
}

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::send(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body,
    WriteRepeat repeat, Connection connection) const {
  const zq_crypto::session_key::SessionKey& key = session_key();
  insert_header(headers, "X-Tallowick-Session-Id", key.session_id().text());

  auto parsed = zq_url::Url::parse(url);
  if (!parsed) co_return std::unexpected(Error::malformed_url(parsed.error()));

  auto answer =
      co_await send_once(url, *parsed, method, headers, body, connection == Connection::kFresh);
  if (!answer && may_send_again(answer.error(), method, repeat)) {
    answer = co_await send_once(url, *parsed, method, std::move(headers), body, true);
    if (!answer) co_return std::unexpected(std::move(answer.error()).after_unanswered_copy());
  }
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  auto plaintext = key.decrypt_jwe_b_bytes(std::move(*answer));
  if (!plaintext) co_return std::unexpected(Error::decryption(std::move(plaintext.error())));
  co_return std::move(*plaintext);
}

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::send_once(
    std::string_view url, const zq_url::Url& parsed, const zq_http_fetcher::Method& method,
    Headers headers, const Bytes& plaintext, bool fresh_connection) const {
  const zq_crypto::session_key::SessionKey& key = session_key();
  std::uint64_t request_id = details_.take_request_id();
  insert_header(headers, "X-Tallowick-MAC", key.request_mac(method.text(), parsed, request_id));

  Bytes body;
  if (method_carries_body(method)) {
    auto sealed = seal_body(key, plaintext);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    body = std::move(*sealed);
  }
  co_return co_await unauthenticated_.send_once(url, method, std::move(headers), std::move(body),
                                                fresh_connection);
}

}  // namespace zq_q4_client
