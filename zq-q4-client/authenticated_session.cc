#include "zq-q4-client/authenticated_session.h"

#include <optional>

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

// Opens an answer with the session key: inside the fetcher's task, so that
// an answer that does not open retires its connection; or afterwards, for a
// fetcher that checks no answers.
class AnswerOpener {
 public:
  explicit AnswerOpener(const zq_crypto::session_key::SessionKey& key) : key_(key) {}

  // The AnswerCheck: replaces `answer` by its plaintext; false when it does
  // not open.
  bool open(Bytes& answer) {
    auto plaintext = key_.decrypt_jwe_b_bytes(std::move(answer));
    if (!plaintext) {
      failure_.emplace(Error::decryption(std::move(plaintext.error())));
      return false;
    }
    answer = std::move(*plaintext);
    opened_ = true;
    return true;
  }

  // The plaintext of `answer` as the fetcher handed it over, or Decryption.
  std::expected<Bytes, Error> opened(Bytes answer) {
    if (!opened_ && !failure_) open(answer);
    if (failure_) return std::unexpected(std::move(*failure_));
    return answer;
  }

 private:
  const zq_crypto::session_key::SessionKey& key_;
  bool opened_ = false;
  std::optional<Error> failure_;
};

}  // namespace

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::request(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body) const {
  return send(url, std::move(method), std::move(headers), std::move(body), WriteRepeat::kHarmful);
}

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::send(
    std::string_view url, zq_http_fetcher::Method method, Headers headers, Bytes body,
    WriteRepeat repeat) const {
  const zq_crypto::session_key::SessionKey& key = session_key();
  insert_header(headers, "X-Tallowick-Session-Id", key.session_id().text());

  auto parsed = zq_url::Url::parse(url);
  if (!parsed) co_return std::unexpected(Error::malformed_url(parsed.error()));

  AnswerOpener opener(key);
  const zq_http_fetcher::AnswerCheck decrypt = [&opener](Bytes& answer) {
    return opener.open(answer);
  };
  auto answer = co_await send_once(url, *parsed, method, headers, body, false, decrypt);
  if (!answer && may_send_again(answer.error(), method, repeat)) {
    answer = co_await send_once(url, *parsed, method, std::move(headers), body, true, decrypt);
    if (!answer) co_return std::unexpected(std::move(answer.error()).after_unanswered_copy());
  }
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return opener.opened(std::move(*answer));
}

zq_async::Task<std::expected<Bytes, Error>> AuthenticatedSession::send_once(
    std::string_view url, const zq_url::Url& parsed, const zq_http_fetcher::Method& method,
    Headers headers, const Bytes& plaintext, bool fresh_connection,
    const zq_http_fetcher::AnswerCheck& decrypt) const {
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
                                                fresh_connection, decrypt);
}

}  // namespace zq_q4_client
