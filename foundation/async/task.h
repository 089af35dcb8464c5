#pragma once

#include <coroutine>
#include <exception>
#include <utility>
#include <variant>

#include "foundation/async/leaf.h"

namespace zq_async {

template <typename T>
class Future;

namespace detail {

template <typename T>
class TaskResult {
 public:
  void return_value(T value) { result_.template emplace<1>(std::move(value)); }
  void unhandled_exception() noexcept { result_.template emplace<2>(std::current_exception()); }

  // The value, or the exception the body ended with, rethrown.
  T take() {
    if (result_.index() == 2) std::rethrow_exception(std::get<2>(result_));
    if (result_.index() != 1) zq_unreachable::unreachable("a task result was taken twice");
    T value = std::move(std::get<1>(result_));
    result_.template emplace<0>();
    return value;
  }

 private:
  std::variant<std::monostate, T, std::exception_ptr> result_;
};

template <>
class TaskResult<void> {
 public:
  void return_void() noexcept {}
  void unhandled_exception() noexcept { exception_ = std::current_exception(); }
  void take() {
    if (exception_) std::rethrow_exception(std::exchange(exception_, nullptr));
  }

 private:
  std::exception_ptr exception_;
};

}  // namespace detail

// A lazily started coroutine producing a T (or an exception).
//
// Ownership: the Task owns its coroutine frame; destroying the Task destroys
// the frame wherever it is suspended, which runs the destructors of its
// locals (RAII guards release their locks, queued lock requests leave their
// queue) and of any sub-task it was awaiting.
//
// Threading: a Task runs only inside a zq_async::Future's poll, on the
// polling thread. Awaiting a sub-task transfers control through the future's
// driver loop rather than by nested calls, so long chains of sub-tasks never
// deepen the stack (the compiler's symmetric transfer is not a guaranteed
// tail call in unoptimised builds). Leaf awaitables (AsyncMutex::lock,
// OneShotEvent) wake the future instead of resuming the task on their own
// threads.
//
// A Task is awaited at most once. An exception escaping the body is kept and
// rethrown to the awaiter.
template <typename T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase, detail::TaskResult<T> {
    Task get_return_object() noexcept {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }

    // Hands control back to the driver loop, naming the awaiting task as the
    // next to run (none for the outermost body).
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<promise_type> done) noexcept {
        promise_type& promise = done.promise();
        if (promise.continuation && promise.context != nullptr) {
          promise.context->resume_point = promise.continuation;
        }
      }
      void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  // Runs the task inside the awaiting task, which continues with the result
  // once this one ends.
  auto operator co_await() const& noexcept { return Awaiter{handle_}; }
  auto operator co_await() const&& noexcept { return Awaiter{handle_}; }

 private:
  friend class Future<T>;

  // Suspends the awaiting task and names the sub-task as the next to run.
  struct Awaiter {
    std::coroutine_handle<promise_type> child;

    bool await_ready() const noexcept { return false; }
    template <TaskPromise Promise>
    void await_suspend(std::coroutine_handle<Promise> parent) {
      detail::DriveContext& context = detail::context_of(parent.promise());
      child.promise().context = &context;
      child.promise().continuation = parent;
      context.resume_point = child;
    }
    T await_resume() { return child.promise().take(); }
  };

  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  void destroy() noexcept {
    if (handle_) std::exchange(handle_, nullptr).destroy();
  }

  std::coroutine_handle<promise_type> handle_;
};

}  // namespace zq_async
