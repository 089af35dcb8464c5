#pragma once

#include <expected>
#include <memory>
#include <mutex>

#include "foundation/async/async_mutex.h"
#include "foundation/async/line.h"
#include "foundation/async/task.h"
#include "http-fetcher/http_fetcher.h"
#include "zq-q4-client/error.h"

namespace zq_q4_client::session_refresher {

// A client's session lock: held by one operation at a time, handed to
// waiters first come, first served. The holder shares its hold with every
// request it puts on the wire, through the fetcher that `hold_in_flight`
// wraps, so a request keeps the lock until its exchange has ended, even when
// the operation that sent it is dropped; only then may the next operation
// send. A client therefore never has two requests in flight.
//
// No call of the client goes on for more than about one time limit in an
// outage: when a request of the client gets no byte of an answer within the
// time limit, every call of the client under way then (the one that sent
// it, and every one that had waited for or taken a turn at one of the
// client's locks: this one, or another taken through `take_turn`) is
// refused each later turn with NotSentServiceDidNotAnswer, so it sends
// nothing more into the same silence (see zq_async::Line). A call made
// later sends as usual, and calls behind a request that is answering,
// however slowly, keep waiting.
//
// Ownership: shared. A hold keeps its lock alive, so a request still on the
// wire may outlive its client.
// Threading: any thread; the last hold may go on the fetcher's thread, which
// then wakes the next waiter's future.
class SessionLock : public std::enable_shared_from_this<SessionLock> {
 public:
  // One holding of the lock, released when its last copy goes.
  class Hold {
   public:
    Hold(std::shared_ptr<SessionLock> lock, zq_async::AsyncMutexGuard guard)
        : lock_(std::move(lock)), guard_(std::move(guard)) {}

   private:
    std::shared_ptr<SessionLock> lock_;  // declared first: outlives the guard
    zq_async::AsyncMutexGuard guard_;
  };

  static std::shared_ptr<SessionLock> create() {
    return std::shared_ptr<SessionLock>(new SessionLock());
  }

  // Waits for the lock (suspending the body, not the thread) and takes it;
  // see take_turn.
  zq_async::Task<std::expected<std::shared_ptr<const Hold>, Error>> acquire();

  // Waits for `mutex`, a lock of this client, and takes it in the calling
  // call's turn; fails with NotSentServiceDidNotAnswer (and holds nothing)
  // when a request of the client went unanswered since the call's first
  // turn. `mutex` must outlive the task.
  zq_async::Task<std::expected<zq_async::AsyncMutexGuard, Error>> take_turn(
      zq_async::AsyncMutex& mutex) const;

  // A fetcher that sends through `fetcher`, lets every request keep the
  // current holder's hold while it is on the wire (nothing while the lock
  // is free) and tells this lock of a request that got no answer in time.
  std::shared_ptr<zq_http_fetcher::HttpFetcher> hold_in_flight(
      std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher);

  // The current holder's hold; empty while the lock is free.
  std::shared_ptr<const Hold> current_hold() const;

 private:
  SessionLock() = default;

  friend class HoldingFetcher;
  // A request of the client got no answer within the time limit.
  void note_no_answer() { line_.end_calls_in_line(); }

  zq_async::AsyncMutex mutex_;
  zq_async::Line line_;
  mutable std::mutex current_mutex_;
  std::weak_ptr<const Hold> current_;  // guarded by current_mutex_
};

}  // namespace zq_q4_client::session_refresher
