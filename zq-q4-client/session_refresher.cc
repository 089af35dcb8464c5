/*
 * Builds a client's one session and replaces it when it has gone idle or a caller asks. Each
 * sign-in follows the same path: the authenticator signs in over a scope of its own, the details
 * become a session, the service verifies that session, and its sign-in phase is ended. In a
 * renewal the new session is put in place as the last step, so whatever stops it earlier leaves
 * the old one usable. Operations meet at the session lock, whose hold travels inside the guard
 * they are given; the recorded user id has a lock of its own.
 */
#include "zq-q4-client/session_refresher.h"

#include "foundation/unreachable/unreachable.h"
#include "zq-q4-client/routes/auth.h"

namespace zq_q4_client::session_refresher {

// Looks the session up on each call, because a refresh destroys the old object: a reference taken
// before a successful refresh_session dangles after it.
const AuthenticatedSession& SessionGuard::session() const {
  if (refresher_ == nullptr || !refresher_->session_) {
    zq_unreachable::unreachable("a session guard without a session");
  }
  return *refresher_->session_;
}

SessionRefresher::SessionRefresher(std::unique_ptr<Authenticator> authenticator,
                                   std::unique_ptr<AuthenticatedSession> session, Clock clock,
                                   std::shared_ptr<SessionLock> session_lock)
    : authenticator_(std::move(authenticator)),
      clock_(std::move(clock)),
      session_lock_(std::move(session_lock)),
      session_(std::move(session)) {}

zq_async::Task<std::expected<std::unique_ptr<SessionRefresher>, Error>> SessionRefresher::create(
    std::unique_ptr<Authenticator> authenticator, UnauthenticatedSession session, Clock clock) {
  // Every later session copies this one, so every request of the client
  // goes through the fetcher that keeps the session lock while in flight.
  std::shared_ptr<SessionLock> session_lock = SessionLock::create();
  UnauthenticatedSession holding =
      session.with_fetcher(session_lock->hold_in_flight(session.fetcher()));
  // The sign-in gets a copy and the session is then built from this same object, so the
  // verification runs in the sign-in's connection scope.
  UnauthenticatedSession signing_in = holding.for_sign_in();
  auto details = co_await authenticator->new_unverified_session(signing_in);
  if (!details) co_return std::unexpected(std::move(details.error()));
  auto first =
      std::make_unique<AuthenticatedSession>(std::move(signing_in), std::move(*details), clock);
  std::unique_ptr<SessionRefresher> refresher(new SessionRefresher(
      std::move(authenticator), std::move(first), std::move(clock), std::move(session_lock)));
  {
    // Nobody else can know this lock yet; it is taken so that the verification request finds a
    // current hold to keep while it is on the wire.
    auto hold = co_await refresher->session_lock_->acquire();
    if (!hold) co_return std::unexpected(std::move(hold.error()));
    auto verified = co_await refresher->verify_session(*refresher->session_);
    if (!verified) co_return std::unexpected(std::move(verified.error()));
    // Must follow the verification, which still belongs to the sign-in's scope.
    refresher->session_->end_sign_in();
  }
  co_return std::move(refresher);
}

zq_async::Task<std::expected<SessionGuard, Error>> SessionRefresher::get_session() {
  auto hold = co_await session_lock_->acquire();
  if (!hold) co_return std::unexpected(std::move(hold.error()));
  // From here the guard owns the hold, so a failed refresh releases the lock when the guard is
  // destroyed on return.
  SessionGuard guard(*this, std::move(*hold));
  if (!session_->is_expired()) {
    session_->mark_used();
    co_return std::move(guard);
  }
  auto refreshed = co_await refresh_session(guard);
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  co_return std::move(guard);
}

zq_async::Task<std::expected<void, Error>> SessionRefresher::refresh_session(SessionGuard& guard) {
  if (guard.refresher_ != this) {
    zq_unreachable::unreachable("a session refresh without its session lock");
  }
  UnauthenticatedSession signing_in = session_->unauthenticated_session().for_sign_in();
  auto details = co_await authenticator_->new_unverified_session(signing_in);
  if (!details) co_return std::unexpected(std::move(details.error()).in_renewal());
  auto fresh =
      std::make_unique<AuthenticatedSession>(std::move(signing_in), std::move(*details), clock_);
  auto verified = co_await verify_session(*fresh);
  if (!verified) co_return std::unexpected(std::move(verified.error()).in_renewal());
  fresh->end_sign_in();
  // The old session is destroyed here. An error return above, or a task dropped while it awaits,
  // does not reach this line.
  session_ = std::move(fresh);
  co_return std::expected<void, Error>();
}

zq_async::Task<std::expected<void, Error>> SessionRefresher::verify_session(
    const AuthenticatedSession& session) {
  auto reported = co_await routes::auth::verify_auth(session, authenticator_->verify_auth_params());
  if (!reported) co_return std::unexpected(std::move(reported.error()));
  // Taken after the answer has arrived, so user_id() does not wait for the network.
  zq_async::AsyncMutexGuard lock = co_await user_lock_.lock();
  // The first report is recorded and later ones are compared: after A, a report of B fails and A
  // stays recorded.
  if (!user_id_) {
    user_id_ = std::move(*reported);
  } else if (*user_id_ != *reported) {
    co_return std::unexpected(Error(Error::Kind::InvalidUserId));
  }
  co_return std::expected<void, Error>();
}

zq_async::Task<std::optional<zq_uuid::Uuid<zq_uuid::User>>> SessionRefresher::user_id() {
  zq_async::AsyncMutexGuard lock = co_await user_lock_.lock();
  co_return user_id_;
}

}  // namespace zq_q4_client::session_refresher
