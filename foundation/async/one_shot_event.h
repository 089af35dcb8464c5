#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/async/leaf.h"
#include "foundation/async/waker.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_async {

template <typename T>
class OneShotEvent;

namespace detail {

template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::optional<T> value;
  bool abandoned = false;
  Waker waker;  // of the body waiting for the value, if any
};

}  // namespace detail

// The sending half of a one-shot event: delivers one value from any thread
// and wakes the waiting body's future. Move only.
//
// Ownership: shares the event's state, so it may outlive the event (the value
// is then dropped unseen). Destroying a completer that never completed
// abandons the event: its awaiter then ends with a broken invariant rather
// than waiting for ever.
template <typename T>
class OneShotCompleter {
 public:
  OneShotCompleter(OneShotCompleter&&) noexcept = default;
  OneShotCompleter& operator=(OneShotCompleter&& other) noexcept {
    if (this != &other) {
      abandon();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneShotCompleter() { abandon(); }

  // Delivers the value; the completer is empty afterwards (further calls do
  // nothing).
  void complete(T value) {
    std::shared_ptr<detail::OneShotState<T>> state = std::move(state_);
    if (!state) return;
    Waker to_wake;
    {
      std::lock_guard lock(state->mutex);
      state->value.emplace(std::move(value));
      to_wake = std::exchange(state->waker, Waker());
    }
    to_wake.wake();
  }

 private:
  template <typename U>
  friend std::pair<OneShotEvent<U>, OneShotCompleter<U>> make_one_shot();

  explicit OneShotCompleter(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  void abandon() noexcept {
    std::shared_ptr<detail::OneShotState<T>> state = std::move(state_);
    if (!state) return;
    Waker to_wake;
    {
      std::lock_guard lock(state->mutex);
      state->abandoned = true;
      to_wake = std::exchange(state->waker, Waker());
    }
    to_wake.wake();
  }

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// The receiving half: a leaf awaitable that a zq_async::Task awaits once
// (`T value = co_await event;`) to get the value a completer delivers from
// another thread.
//
// Ownership: lives in the awaiting coroutine's frame (awaited as an lvalue;
// do not move it while a body waits on it). Destroying it while it waits just
// forgets the waiter.
// Threading: the completer wakes the future on its own thread; the body
// resumes on the thread that polls next.
template <typename T>
class OneShotEvent final : public Leaf {
 public:
  OneShotEvent(OneShotEvent&&) noexcept = default;
  OneShotEvent& operator=(OneShotEvent&&) noexcept = default;
  ~OneShotEvent() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->waker = Waker();
  }

  bool await_ready() noexcept { return is_ready(); }
  template <TaskPromise Promise>
  bool await_suspend(std::coroutine_handle<Promise> awaiting) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->value || state_->abandoned) return false;
      state_->waker = waker_of(awaiting);
    }
    park(awaiting, *this);
    return true;
  }
  T await_resume() {
    std::lock_guard lock(state_->mutex);
    if (!state_->value) {
      zq_unreachable::unreachable("a one-shot event was abandoned before it completed");
    }
    T value = std::move(*state_->value);
    state_->value.reset();
    return value;
  }

  bool is_ready() const noexcept override {
    std::lock_guard lock(state_->mutex);
    return state_->value.has_value() || state_->abandoned;
  }

 private:
  template <typename U>
  friend std::pair<OneShotEvent<U>, OneShotCompleter<U>> make_one_shot();

  explicit OneShotEvent(std::shared_ptr<detail::OneShotState<T>> state)
      : state_(std::move(state)) {}

  std::shared_ptr<detail::OneShotState<T>> state_;
};

// A connected event and completer.
template <typename T>
std::pair<OneShotEvent<T>, OneShotCompleter<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotEvent<T>(state), OneShotCompleter<T>(state)};
}

}  // namespace zq_async
