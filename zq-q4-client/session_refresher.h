#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "foundation/async/async_mutex.h"
#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "zq-q4-client/authenticated_session.h"
#include "zq-q4-client/error.h"
#include "zq-q4-client/session_lock.h"
#include "zq-q4-client/unauthenticated_session.h"

namespace zq_q4_client::session_refresher {

// What session verification needs to know about the signed-in account.
struct VerifyAuthParams {
  // The client descriptor, sent as "client" in the verification body.
  std::string client;
  // The service's base URL (normally ending in "/").
  std::string url;
  // The account-key id of the account's secret key.
  zq_uuid::Uuid<zq_uuid::AccountKey> account_key;
};

// How a client signs in. The refresher owns one for the client's whole life
// and calls it for the first session and for every renewal.
class Authenticator {
 public:
  virtual ~Authenticator() = default;

  // A complete new sign-in over `session` (a copy of the client's
  // unauthenticated session). The task borrows the authenticator, which must
  // outlive it; it completes with the new session's details (not yet
  // verified) or the sign-in's error.
  virtual zq_async::Task<std::expected<AuthenticatedSessionDetails, Error>> new_unverified_session(
      UnauthenticatedSession session) const = 0;

  // The parameters of every verification. Cannot fail.
  virtual VerifyAuthParams verify_auth_params() const = 0;
};

class SessionRefresher;

// Holds the session lock and gives access to the current session until it
// is destroyed (or `unlock` is called). A request of the session that is
// still on the wire then keeps the lock until its exchange has ended (see
// SessionLock). Move only; must not outlive its refresher.
class SessionGuard {
 public:
  SessionGuard(SessionGuard&&) noexcept = default;
  SessionGuard& operator=(SessionGuard&&) noexcept = default;

  // The current session; after a successful refresh, the new one.
  const AuthenticatedSession& session() const;

  void unlock() noexcept { hold_.reset(); }

 private:
  friend class SessionRefresher;
  SessionGuard(SessionRefresher& refresher, std::shared_ptr<const SessionLock::Hold> hold)
      : refresher_(&refresher), hold_(std::move(hold)) {}

  SessionRefresher* refresher_;
  std::shared_ptr<const SessionLock::Hold> hold_;
};

// Keeps a client's one authenticated session: hands it out under the
// session lock, renews it by a new sign-in when it has been idle too long or
// when a caller asks (after a 401), and verifies every new session with the
// service before it is used. Sign-in and verification requests are never
// sent twice, so they never meet a pooled connection that the service may
// be closing for idleness: each sign-in, with its verification, runs in a
// connection scope of its own (UnauthenticatedSession::for_sign_in).
// Records the user id of the first verification; a later verification that
// reports another user fails with InvalidUserId.
//
// Locks, always in this order: the session lock, then the user lock (held
// only for the comparison, never across a request). Both are first-come,
// first-served asynchronous mutexes. Every request of the client's sessions
// keeps the session lock until it has left the wire, also when the
// operation that sent it is dropped, so the client never has two requests
// in flight.
//
// Not movable: guards and tasks refer to it. Its tasks borrow it.
class SessionRefresher {
 public:
  // Signs in over a copy of `session`, builds the first session from
  // `session` itself and the new details, and verifies it. `clock` decides
  // idle expiry (the wall clock unless a test puts in its own).
  static zq_async::Task<std::expected<std::unique_ptr<SessionRefresher>, Error>> create(
      std::unique_ptr<Authenticator> authenticator, UnauthenticatedSession session,
      Clock clock = zq_now::now);

  SessionRefresher(const SessionRefresher&) = delete;
  SessionRefresher& operator=(const SessionRefresher&) = delete;

  // Takes the session lock (waiting for it if another operation holds it;
  // see SessionLock for when that wait fails) and gives the current
  // session, marked as used now. A session idle for
  // more than 1800 seconds is first replaced by `refresh_session`; if that
  // fails, the lock is released, the old session stays and its error is
  // returned.
  zq_async::Task<std::expected<SessionGuard, Error>> get_session();

  // With the session lock held by `guard`: signs in again over a copy of the
  // current session's unauthenticated session, verifies the new session and
  // only then puts it in place of the old one (which is dropped and wiped).
  // On failure the old session stays, and the error is marked in_renewal. `guard` must outlive the
  // task.
  zq_async::Task<std::expected<void, Error>> refresh_session(SessionGuard& guard);

  // Verifies `session` with the service (see routes::auth::verify_auth) and
  // checks the reported user against the recorded one, recording it the
  // first time. The caller holds the session lock, or `session` is not yet
  // shared; `session` must outlive the task.
  zq_async::Task<std::expected<void, Error>> verify_session(const AuthenticatedSession& session);

  // The recorded user id; none before the first successful verification.
  // Takes the user lock.
  zq_async::Task<std::optional<zq_uuid::Uuid<zq_uuid::User>>> user_id();

  const SessionLock& session_lock() const { return *session_lock_; }

 private:
  friend class SessionGuard;
  SessionRefresher(std::unique_ptr<Authenticator> authenticator,
                   std::unique_ptr<AuthenticatedSession> session, Clock clock,
                   std::shared_ptr<SessionLock> session_lock);

  std::unique_ptr<Authenticator> authenticator_;
  Clock clock_;
  std::shared_ptr<SessionLock> session_lock_;
  std::unique_ptr<AuthenticatedSession> session_;  // guarded by session_lock_
  zq_async::AsyncMutex user_lock_;
  std::optional<zq_uuid::Uuid<zq_uuid::User>> user_id_;  // guarded by user_lock_
};

}  // namespace zq_q4_client::session_refresher
