#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/clock/clock.h"
#include "loose-url/url.h"
#include "zq-crypto/session_key.h"
#include "zq-q4-client/resend.h"
#include "zq-q4-client/unauthenticated_session.h"

namespace zq_q4_client {

// What a sign-in produces: the session key (with the session id and the
// request-MAC key) and the request counter, whose current value is the id of
// the next request. Movable, not copyable; key material and session id are
// wiped on release. A moved-from object must not be used.
class AuthenticatedSessionDetails {
 public:
  // `first_request_id` is the counter's seed: the id of the first request.
  AuthenticatedSessionDetails(zq_crypto::session_key::SessionKey session_key,
                              std::uint64_t first_request_id)
      : session_key_(std::move(session_key)), request_counter_(first_request_id) {}

  AuthenticatedSessionDetails(AuthenticatedSessionDetails&& other) noexcept
      : session_key_(std::move(other.session_key_)),
        request_counter_(other.request_counter_.load()) {}
  AuthenticatedSessionDetails& operator=(AuthenticatedSessionDetails&& other) noexcept {
    session_key_ = std::move(other.session_key_);
    request_counter_.store(other.request_counter_.load());
    return *this;
  }

  const zq_crypto::session_key::SessionKey& session_key() const { return session_key_; }

  // The counter's value, which the next request will use.
  std::uint64_t next_request_id() const { return request_counter_.load(); }

  // Takes a request id: atomically adds 1 and gives the value held before.
  // Two calls, from any threads, never give the same id.
  std::uint64_t take_request_id() const { return request_counter_.fetch_add(1); }

 private:
  zq_crypto::session_key::SessionKey session_key_;
  mutable std::atomic<std::uint64_t> request_counter_;
};

// The wall clock that decides idle expiry; zq_now::now unless a test puts in
// its own. Called from any thread.
using Clock = std::function<zq_now::TimePoint()>;

// A signed-in session: sends requests with the session id and a request MAC,
// encrypts request bodies and decrypts every answer with the session key.
//
// `request` may run on several threads at once (only the atomic counter
// changes); `mark_used` must not run concurrently with anything else on the
// session (the session refresher calls it under its session lock).
class AuthenticatedSession final : public Session {
 public:
  // Idle time after which the session is expired.
  static constexpr std::chrono::seconds kIdleLimit{1800};

  // A session last used now (by `clock`).
  AuthenticatedSession(UnauthenticatedSession unauthenticated, AuthenticatedSessionDetails details,
                       Clock clock = zq_now::now);

  // In order: adds X-Tallowick-Session-Id; parses `url` (MalformedUrl: nothing
  // sent, no request id used); takes a request id and adds X-Tallowick-MAC;
  // for POST, PUT and PATCH replaces the body by the JSON of its JWE-B under
  // the session key (Encryption, Serialization), for other methods by an
  // empty body; sends through the unauthenticated session with `url` as
  // given (Http); decrypts the answer, whatever its status, as a JWE-B under
  // the session key (Decryption: an empty answer too).
  //
  // A request that fails before any answer in a way that may_send_again
  // allows for `repeat` is sent once more as a new request: a new request
  // id and MAC, the body sealed anew, on a fresh connection. No request id
  // or MAC is ever sent twice. When that copy fails too, its error is marked
  // after_unanswered_copy: the first copy may have taken effect. An answer
  // that does not decrypt leaves its connection unused (see
  // zq_http_fetcher::AnswerCheck). `request` is `send` with
  // WriteRepeat::kHarmful.
  zq_async::Task<std::expected<Bytes, Error>> request(std::string_view url,
                                                      zq_http_fetcher::Method method,
                                                      Headers headers, Bytes body) const override;
  zq_async::Task<std::expected<Bytes, Error>> send(std::string_view url,
                                                   zq_http_fetcher::Method method, Headers headers,
                                                   Bytes body, WriteRepeat repeat) const;

  // Whether the session has been idle for more than kIdleLimit, or the clock
  // stands before the last use (it was set back).
  bool is_expired() const;

  // Records a use now (by the session's clock).
  void mark_used() { last_used_ = clock_(); }

  // Built on a sign-in's session (UnauthenticatedSession::for_sign_in) for
  // its verification; from now on it sends on the shared pool, and the
  // sign-in's connections close. Not concurrently with a request.
  void end_sign_in() { unauthenticated_ = unauthenticated_.after_sign_in(); }
  zq_now::TimePoint last_used() const { return last_used_; }

  const UnauthenticatedSession& unauthenticated_session() const { return unauthenticated_; }
  const AuthenticatedSessionDetails& details() const { return details_; }
  const zq_crypto::session_key::SessionKey& session_key() const { return details_.session_key(); }
  std::string_view session_id() const { return session_key().session_id().text(); }
  const Clock& clock() const { return clock_; }

 private:
  // One exchange of `send`: takes a request id, adds its MAC to `headers`,
  // seals `plaintext` for a method that carries a body, and sends. Gives
  // the answer as `decrypt` left it.
  zq_async::Task<std::expected<Bytes, Error>> send_once(
      std::string_view url, const zq_url::Url& parsed, const zq_http_fetcher::Method& method,
      Headers headers, const Bytes& plaintext, bool fresh_connection,
      const zq_http_fetcher::AnswerCheck& decrypt) const;

  AuthenticatedSessionDetails details_;
  UnauthenticatedSession unauthenticated_;
  zq_now::TimePoint last_used_;
  Clock clock_;
};

}  // namespace zq_q4_client
