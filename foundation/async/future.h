#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/async/leaf.h"
#include "foundation/async/scheduler.h"
#include "foundation/async/task.h"
#include "foundation/zq-log/log.h"

namespace zq_async {

// A pending operation that a host drives by polling: the body (a Task<T>,
// not started until the first poll), a result slot and a Scheduler.
//
// Threading: every method may be called from any thread. The body runs only
// inside poll(), on the polling thread, under the body lock, so two polls run
// one after the other. Leaves wake the future from any thread; the host's
// continuation then tells it to poll again. Where the continuation runs is
// the Scheduler's to decide (scheduler.h): poll, cancel and release call
// this future's own continuation last, with no lock held. None of them is
// noexcept, since a host may end its thread from inside a continuation.
//
// Failure: whatever the body throws (a broken invariant) is turned into a
// result by `trap`, which must not throw; nothing escapes poll().
//
// Ownership: cancel() destroys the body at its wait point, at once, so that
// whatever the body waits for or holds is given up then (RAII guards release
// their locks, queued lock requests leave their queue); a result that was
// already there stays for complete(). release() (or destroying the future)
// cancels it and drops the result too. Wakers that leaves still hold stay
// harmless. The future must not move: the body refers to it.
template <typename T>
class Future {
 public:
  using Trap = T (*)(std::exception_ptr failure) noexcept;

  Future(Task<T> body, Trap trap)
      : scheduler_(std::make_shared<Scheduler>()), body_(std::move(body)), trap_(trap) {
    context_.waker = Waker(scheduler_);
    context_.resume_point = body_->handle_;
    body_->handle_.promise().context = &context_;
  }
  Future(const Future&) = delete;
  Future& operator=(const Future&) = delete;

  ~Future() { release(); }

  // Runs the body until it finishes or must wait. Calls continuation with 0
  // when the result is there (or the future is cancelled or spent); else
  // stores it, to be called with 1 once a leaf wakes the future. A null
  // continuation is refused (logged; nothing runs or is stored).
  void poll(Continuation continuation, std::uint64_t datum) {
    if (continuation == nullptr) {
      ZQ_LOG(zq_log::Level::Error, "polled a future without a continuation");
      return;
    }
    bool ready = scheduler_->is_cancelled();
    if (!ready) {
      std::lock_guard lock(body_mutex_);
      ready = advance_body();
    }
    scheduler_->poll_ended(continuation, datum, ready);
  }

  // Marks the future cancelled and drops the body where it waits, then calls
  // a stored continuation with 0: polls report ready at once, and complete()
  // finds no result unless it was already there. Waits for a poll running
  // on another thread to return.
  void cancel() { drop_body(/*with_result=*/false); }

  // Takes the result out and drops the body. Empty when the body has not
  // finished, or the result was taken before. Before the body finished it
  // is a cancel: the operation ends for good and its answer is lost.
  std::optional<T> complete() {
    {
      std::lock_guard lock(body_mutex_);
      if (!body_) return std::exchange(result_, std::nullopt);
    }
    // Unfinished when looked at: cancelled first, so that a poll meeting
    // the dropped body knows why. A body that finished in between still
    // hands over its result.
    std::optional<T> result;
    scheduler_->cancel([&] {
      std::lock_guard lock(body_mutex_);
      body_.reset();
      result = std::exchange(result_, std::nullopt);
    });
    return result;
  }

  // Cancels the future and drops the body and any result; what is left
  // answers polls with 0 and completes empty.
  void release() { drop_body(/*with_result=*/true); }

 private:
  // Cancels the scheduler and drops the body (and the result), before a
  // stored continuation is called: the host's code then finds every lock
  // and turn the body held given up.
  void drop_body(bool with_result) {
    scheduler_->cancel([&] {
      std::lock_guard lock(body_mutex_);
      body_.reset();
      if (with_result) result_.reset();
    });
  }

  // With the body lock held. True when the future is ready.
  bool advance_body() noexcept {
    if (result_) return true;
    if (!body_) {
      // Cancel, free or complete on another thread may drop the body while
      // this poll waits for it: only a poll after complete is a mistake.
      if (!scheduler_->is_cancelled()) {
        ZQ_LOG(zq_log::Level::Error, "polled a future whose body is gone");
      }
      return true;
    }
    try {
      if (!step()) return false;
      result_.emplace(body_->handle_.promise().take());
    } catch (...) {
      result_.emplace(trap_(std::current_exception()));
    }
    body_.reset();
    return true;
  }

  // Resumes the body where it waits, unless its leaf is not ready yet, and
  // runs it (task after task) until it finishes or waits on a leaf again.
  // True when the body has finished.
  bool step() {
    if (context_.leaf != nullptr && !context_.leaf->is_ready()) return false;
    context_.leaf = nullptr;
    while (std::coroutine_handle<> next = std::exchange(context_.resume_point, nullptr)) {
      next.resume();
      if (context_.leaf != nullptr) return false;
    }
    if (body_->handle_.done()) return true;
    zq_unreachable::unreachable("a task suspended without waiting for a leaf");
  }

  std::shared_ptr<Scheduler> scheduler_;
  std::mutex body_mutex_;
  std::optional<Task<T>> body_;
  std::optional<T> result_;
  detail::DriveContext context_;
  Trap trap_;
};

}  // namespace zq_async
