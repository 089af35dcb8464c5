#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <vector>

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

// One line this call has joined (see zq_async::Line): the line's id and
// how many times it had ended its calls when this call joined.
struct JoinedLine {
  std::uint64_t line = 0;
  std::uint64_t ends_seen = 0;
};

// Shared by every coroutine of one body while a future drives it: what the
// call keeps for its whole run. Only the polling thread touches it, under
// the future's body lock.
struct DriveContext {
  Waker waker;
  std::coroutine_handle<> resume_point;  // innermost suspended coroutine
  const Leaf* leaf = nullptr;            // what it waits for
  std::vector<JoinedLine> joined_lines;  // usually one: the client's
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

namespace detail {

// `co_await CurrentCall{}` inside a zq_async::Task gives the drive context
// of the call that runs it, without suspending.
struct CurrentCall {
  DriveContext* context = nullptr;

  bool await_ready() const noexcept { return false; }
  template <TaskPromise Promise>
  bool await_suspend(std::coroutine_handle<Promise> awaiting) {
    context = &context_of(awaiting.promise());
    return false;
  }
  DriveContext& await_resume() const noexcept { return *context; }
};

}  // namespace detail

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
