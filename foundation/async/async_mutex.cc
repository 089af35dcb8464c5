/*
 * Implements a coroutine lock whose flag, waiter list and waiter states are all guarded by
 * state_mutex_. A free lock is taken at once by await_ready; otherwise enqueue_unless_free links
 * the operation itself in at the tail. A release grants the head, and await_resume turns that
 * grant into a guard.
 */
#include "foundation/async/async_mutex.h"

namespace zq_async {

AsyncMutexGuard& AsyncMutexGuard::operator=(AsyncMutexGuard&& other) noexcept {
  if (this != &other) {
    // Releases the lock held so far; overwriting mutex_ first would leave that mutex locked.
    unlock();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

void AsyncMutexGuard::unlock() noexcept {
  if (AsyncMutex* mutex = std::exchange(mutex_, nullptr)) mutex->unlock();
}

AsyncMutexLockOperation::~AsyncMutexLockOperation() {
  Waker to_wake;
  {
    std::lock_guard lock(mutex_.state_mutex_);
    if (state_ == State::kQueued) {
      mutex_.remove_locked(*this);
    } else if (state_ == State::kGranted) {
      // Handed the lock, but the body was destroyed before it resumed.
      to_wake = mutex_.pass_on_locked();
    }
  }
  // Runs after state_mutex_ is released, so code reached from the wake can lock it again.
  to_wake.wake();
}

bool AsyncMutexLockOperation::await_ready() noexcept {
  std::lock_guard lock(mutex_.state_mutex_);
  if (mutex_.locked_) return false;
  mutex_.locked_ = true;
  state_ = State::kGranted;
  return true;
}

bool AsyncMutexLockOperation::enqueue_unless_free(const Waker& waker) {
  std::lock_guard lock(mutex_.state_mutex_);
  // Checked again because the holder may have released since await_ready; queueing on a free lock
  // could wait forever.
  if (!mutex_.locked_) {
    mutex_.locked_ = true;
    state_ = State::kGranted;
    return false;
  }
  waker_ = waker;
  state_ = State::kQueued;
  previous_ = mutex_.tail_;
  next_ = nullptr;
  if (mutex_.tail_ != nullptr) {
    mutex_.tail_->next_ = this;
  } else {
    mutex_.head_ = this;
  }
  mutex_.tail_ = this;
  return true;
}

AsyncMutexGuard AsyncMutexLockOperation::await_resume() noexcept {
  std::lock_guard lock(mutex_.state_mutex_);
  // From here the guard owns the release, so the destructor must not pass the lock on.
  state_ = State::kTaken;
  return AsyncMutexGuard(mutex_);
}

bool AsyncMutexLockOperation::is_ready() const noexcept {
  std::lock_guard lock(mutex_.state_mutex_);
  return state_ == State::kGranted;
}

std::optional<AsyncMutexGuard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return AsyncMutexGuard(*this);
}

void AsyncMutex::unlock() noexcept {
  Waker to_wake;
  {
    std::lock_guard lock(state_mutex_);
    to_wake = pass_on_locked();
  }
  to_wake.wake();
}

// A handoff leaves locked_ true, so try_lock cannot overtake the granted waiter. With A and B
// queued, successive calls grant A, grant B, then clear locked_.
Waker AsyncMutex::pass_on_locked() noexcept {
  AsyncMutexLockOperation* next = head_;
  if (next == nullptr) {
    locked_ = false;
    return Waker();
  }
  remove_locked(*next);
  // Must follow remove_locked, which resets the state to kIdle.
  next->state_ = AsyncMutexLockOperation::State::kGranted;
  return std::exchange(next->waker_, Waker());
}

void AsyncMutex::remove_locked(AsyncMutexLockOperation& waiter) noexcept {
  if (waiter.previous_ != nullptr) {
    waiter.previous_->next_ = waiter.next_;
  } else {
    head_ = waiter.next_;
  }
  if (waiter.next_ != nullptr) {
    waiter.next_->previous_ = waiter.previous_;
  } else {
    tail_ = waiter.previous_;
  }
  waiter.next_ = nullptr;
  waiter.previous_ = nullptr;
  waiter.state_ = AsyncMutexLockOperation::State::kIdle;
}

}  // namespace zq_async
