#pragma once

#include <concepts>
#include <coroutine>

#include "foundation/async/waker.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_async {

// A leaf awaitable waits for something outside the body (a lock hand-over,
// the end of a request). It never resumes the body itself: it stores the
// future's waker, suspends, and calls the waker when the awaited thing has
// happened; the host then polls, and the poll resumes the body on the host's
// thread once is_ready() says so.
class Leaf {
 public:
  // True once resuming the body makes progress. Called by the polling thread
  // while the body is suspended on this leaf.
  virtual bool is_ready() const noexcept = 0;

 protected:
  ~Leaf() = default;
};

namespace detail {

// Shared by every coroutine of one body while a future drives it. Only the
// polling thread touches it, under the future's body lock.
struct DriveContext {
  Waker waker;
  std::coroutine_handle<> resume_point;  // innermost suspended coroutine
  const Leaf* leaf = nullptr;            // what it waits for
};

// Part of every Task's promise: the drive context, handed from the awaiting
// task to the awaited one, and the coroutine to continue when this one ends.
struct PromiseBase {
  DriveContext* context = nullptr;
  std::coroutine_handle<> continuation;
};

inline DriveContext& context_of(PromiseBase& promise) {
  if (promise.context == nullptr) {
    zq_unreachable::unreachable("a task waits outside a future");
  }
  return *promise.context;
}

}  // namespace detail

// The promise of a zq_async::Task; leaf awaitables can only be awaited there.
template <typename Promise>
concept TaskPromise = std::derived_from<Promise, detail::PromiseBase>;

// For leaf awaitables, inside await_suspend: the waker of the future that
// drives the awaiting body.
template <TaskPromise Promise>
const Waker& waker_of(std::coroutine_handle<Promise> awaiting) {
  return detail::context_of(awaiting.promise()).waker;
}

// For leaf awaitables, inside await_suspend, once they have decided to
// suspend (call it only when await_suspend then returns true): records that
// the body now waits for `leaf`, which must stay alive while it waits.
template <TaskPromise Promise>
void park(std::coroutine_handle<Promise> awaiting, const Leaf& leaf) {
  detail::DriveContext& context = detail::context_of(awaiting.promise());
  context.resume_point = awaiting;
  context.leaf = &leaf;
}

}  // namespace zq_async
