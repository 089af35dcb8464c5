#pragma once

#include <memory>
#include <mutex>

#include "foundation/async/async_mutex.h"
#include "foundation/async/task.h"
#include "http-fetcher/http_fetcher.h"

namespace zq_q4_client::session_refresher {

// A client's session lock: held by one operation at a time, handed to
// waiters first come, first served. The holder shares its hold with every
// request it puts on the wire, through the fetcher that `hold_in_flight`
// wraps, so a request keeps the lock until its exchange has ended, even when
// the operation that sent it is dropped; only then may the next operation
// send. A client therefore never has two requests in flight.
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

  // Waits for the lock (suspending the body, not the thread) and takes it.
  zq_async::Task<std::shared_ptr<const Hold>> acquire();

  // A fetcher that sends through `fetcher` and lets every request keep the
  // current holder's hold while it is on the wire (nothing while the lock
  // is free).
  std::shared_ptr<zq_http_fetcher::HttpFetcher> hold_in_flight(
      std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher);

  // The current holder's hold; empty while the lock is free.
  std::shared_ptr<const Hold> current_hold() const;

 private:
  SessionLock() = default;

  zq_async::AsyncMutex mutex_;
  mutable std::mutex current_mutex_;
  std::weak_ptr<const Hold> current_;  // guarded by current_mutex_
};

}  // namespace zq_q4_client::session_refresher
