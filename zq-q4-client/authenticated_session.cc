#include "zq-q4-client/authenticated_session.h"

#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"
#include "loose-url/url.h"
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
  const zq_crypto::session_key::SessionKey& key = session_key();
  insert_header(headers, "X-Tallowick-Session-Id", key.session_id().text());

  auto parsed = zq_url::Url::parse(url);
  if (!parsed) co_return std::unexpected(Error::malformed_url(parsed.error()));

  std::uint64_t request_id = details_.take_request_id();
  insert_header(headers, "X-Tallowick-MAC", key.request_mac(method.text(), *parsed, request_id));

  if (method_carries_body(method)) {
    auto sealed = seal_body(key, body);
    if (!sealed) co_return std::unexpected(std::move(sealed.error()));
    body = std::move(*sealed);
  } else {
    body = Bytes();
  }

  auto answer = co_await unauthenticated_.request(url, std::move(method), std::move(headers),
                                                  std::move(body));
  if (!answer) co_return std::unexpected(std::move(answer.error()));

  auto plaintext = key.decrypt_jwe_b_bytes(std::move(*answer));
  if (!plaintext) co_return std::unexpected(Error::decryption(std::move(plaintext.error())));
  co_return std::move(*plaintext);
}

}  // namespace zq_q4_client
