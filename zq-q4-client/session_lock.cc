/*
 * Lets one caller at a time hold a session's lock, and keeps that turn taken while requests sent
 * under it are still in flight. acquire waits for its turn and wraps the mutex guard in a shared
 * Hold; HoldingFetcher attaches the current Hold to each request it passes on. A request that gets
 * no answer is reported back to the lock through note_no_answer.
 */
#include "zq-q4-client/session_lock.h"

#include <optional>
#include <utility>

namespace zq_q4_client::session_refresher {

// Sends through the inner fetcher, giving each request the lock's current
// hold as well as the caller's, and telling the lock of a request that got
// no answer in time.
class HoldingFetcher final : public zq_http_fetcher::HttpFetcher {
 public:
  HoldingFetcher(std::shared_ptr<zq_http_fetcher::HttpFetcher> inner,
                 std::shared_ptr<SessionLock> lock)
      : inner_(std::move(inner)), lock_(std::move(lock)) {}

  std::shared_ptr<zq_http_fetcher::ConnectionScope> new_connection_scope() override {
    return inner_->new_connection_scope();
  }

  zq_async::Task<zq_http_fetcher::FetchResult> request(
      std::string_view url, zq_http_fetcher::Method method, zq_http_fetcher::Headers headers,
      zq_http_fetcher::Bytes body, zq_http_fetcher::RequestOptions options) override {
    // Read when request is called, not when the task is first awaited, because this method is no
    // coroutine. It is null when nobody holds the lock.
    zq_http_fetcher::InFlightHold lock_hold = lock_->current_hold();
    // The options have room for one hold, so two are joined in a shared pair that keeps both
    // alive; a single one is passed on directly.
    if (options.hold && lock_hold) {
      lock_hold =
          std::make_shared<std::pair<zq_http_fetcher::InFlightHold, zq_http_fetcher::InFlightHold>>(
              std::move(options.hold), std::move(lock_hold));
    } else if (options.hold) {
      lock_hold = std::move(options.hold);
    }
    options.hold = std::move(lock_hold);
    // The weak pointer keeps the callback from extending the lock's life; if the lock is gone,
    // only the caller's own callback runs.
    options.on_no_answer = [caller = std::move(options.on_no_answer),
                            lock = std::weak_ptr<SessionLock>(lock_)] {
      if (caller) caller();
      if (auto live = lock.lock()) live->note_no_answer();
    };
    return inner_->request(url, std::move(method), std::move(headers), std::move(body),
                           std::move(options));
  }

 private:
  std::shared_ptr<zq_http_fetcher::HttpFetcher> inner_;
  std::shared_ptr<SessionLock> lock_;
};

zq_async::Task<std::expected<zq_async::AsyncMutexGuard, Error>> SessionLock::take_turn(
    zq_async::AsyncMutex& mutex) const {
  // An empty guard means the line gave no turn, so the mutex is not held and the call ends unsent.
  std::optional<zq_async::AsyncMutexGuard> guard = co_await line_.take_turn(mutex);
  if (!guard) co_return std::unexpected(Error(Error::Kind::NotSentServiceDidNotAnswer));
  co_return std::move(*guard);
}

zq_async::Task<std::expected<std::shared_ptr<const SessionLock::Hold>, Error>>
SessionLock::acquire() {
  auto guard = co_await take_turn(mutex_);
  if (!guard) co_return std::unexpected(std::move(guard.error()));
  auto hold = std::make_shared<const Hold>(shared_from_this(), std::move(*guard));
  {
    // Published only after the turn is won, and current_mutex_ is held just for the assignment.
    std::lock_guard lock(current_mutex_);
    current_ = hold;
  }
  co_return hold;
}

std::shared_ptr<zq_http_fetcher::HttpFetcher> SessionLock::hold_in_flight(
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  return std::make_shared<HoldingFetcher>(std::move(fetcher), shared_from_this());
}

std::shared_ptr<const SessionLock::Hold> SessionLock::current_hold() const {
  std::lock_guard lock(current_mutex_);
  // Gives null once the last owner has released the Hold; current_ itself does not keep the turn
  // taken.
  return current_.lock();
}

}  // namespace zq_q4_client::session_refresher
