#pragma once

#include <coroutine>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/async/leaf.h"
#include "foundation/async/waker.h"

namespace zq_async {

class AsyncMutex;

// Owns an AsyncMutex lock; releases it when destroyed or on unlock(). Move
// only. Releasing hands the lock to the oldest waiter and wakes its future;
// it never runs the waiter's code on the releasing thread.
class [[nodiscard]] AsyncMutexGuard {
 public:
  AsyncMutexGuard(AsyncMutexGuard&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)) {}
  AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept;
  AsyncMutexGuard(const AsyncMutexGuard&) = delete;
  AsyncMutexGuard& operator=(const AsyncMutexGuard&) = delete;
  ~AsyncMutexGuard() { unlock(); }

  // Releases the lock now (no-op if already released).
  void unlock() noexcept;

 private:
  friend class AsyncMutex;
  friend class AsyncMutexLockOperation;
  explicit AsyncMutexGuard(AsyncMutex& mutex) noexcept : mutex_(&mutex) {}

  AsyncMutex* mutex_;
};

// The leaf awaitable returned by AsyncMutex::lock(); `co_await` it inside a
// zq_async::Task to get an AsyncMutexGuard.
//
// Ownership: lives in the awaiting coroutine's frame. If the frame is
// destroyed while the request is queued, the request leaves the queue; if
// the lock was already handed to it but the body never resumed, the lock is
// passed on to the next waiter. Not copyable or movable once awaited.
//
// Threading: the waiting body's future is woken from the thread that
// released the lock; the body resumes on the thread that polls next.
class [[nodiscard]] AsyncMutexLockOperation final : public Leaf {
 public:
  explicit AsyncMutexLockOperation(AsyncMutex& mutex) noexcept : mutex_(mutex) {}
  AsyncMutexLockOperation(const AsyncMutexLockOperation&) = delete;
  AsyncMutexLockOperation& operator=(const AsyncMutexLockOperation&) = delete;
  ~AsyncMutexLockOperation();

  bool await_ready() noexcept;
  template <TaskPromise Promise>
  bool await_suspend(std::coroutine_handle<Promise> awaiting) {
    if (!enqueue_unless_free(waker_of(awaiting))) return false;
    park(awaiting, *this);
    return true;
  }
  AsyncMutexGuard await_resume() noexcept;

  bool is_ready() const noexcept override;

 private:
  friend class AsyncMutex;
  enum class State { kIdle, kQueued, kGranted, kTaken };

  // Takes the lock if free (returns false), else joins the queue.
  bool enqueue_unless_free(const Waker& waker);

  AsyncMutex& mutex_;
  // Guarded by the mutex's state lock.
  State state_ = State::kIdle;
  Waker waker_;
  AsyncMutexLockOperation* next_ = nullptr;
  AsyncMutexLockOperation* previous_ = nullptr;
};

// A first-come-first-served mutex for zq_async::Task bodies. A waiting body
// is suspended, not blocked: its future goes back to the host, and when the
// holder releases the lock it is handed straight to the oldest waiter, whose
// future is woken.
//
// Ownership: must outlive every guard and pending lock request on it.
// Threading: lock(), try_lock() and guard release may happen on any thread.
class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  AsyncMutexLockOperation lock() noexcept { return AsyncMutexLockOperation(*this); }

  // The lock if it is free and nobody waits; never suspends.
  std::optional<AsyncMutexGuard> try_lock();

 private:
  friend class AsyncMutexGuard;
  friend class AsyncMutexLockOperation;

  // Hands the lock to the oldest waiter (and wakes it) or frees it.
  void unlock() noexcept;
  // With state_mutex_ held: the waker of the new holder, or empty if freed.
  Waker pass_on_locked() noexcept;
  void remove_locked(AsyncMutexLockOperation& waiter) noexcept;

  std::mutex state_mutex_;
  bool locked_ = false;
  AsyncMutexLockOperation* head_ = nullptr;
  AsyncMutexLockOperation* tail_ = nullptr;
};

}  // namespace zq_async
