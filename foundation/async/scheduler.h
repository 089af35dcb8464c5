#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/async/host_calls.h"
#include "foundation/async/waker.h"

namespace zq_async {

// Decides when a future's host is told to poll again, and is the one place
// that decides where its continuation runs, as the host contract states it
// (zq_uniffi_core.h, ZqContinuationCallback): the end of a poll, cancel or
// free calls it on the calling thread; a wake, whatever thread makes it,
// hands it to a delivery thread (DeliveryPool::shared()). Each call is made
// once the scheduler's lock is released. A poll that finds no future has no
// scheduler, and is answered by poll_found_no_future().
//
// States: empty, woken (a wake came while no continuation was stored),
// cancelled (final), waiting (a continuation is stored) and delivering
// (stored, and a delivery thread is about to call it). Each stored
// continuation is called exactly once.
//
// Threading: every method may be called from any thread; poll_ended and
// cancel only from the host's calls for this future. Until the delivery
// thread takes a woken continuation, cancel() still takes it back.
// Ownership: always held by a shared_ptr (the future and its wakers).
class Scheduler final : public WakeTarget, public std::enable_shared_from_this<Scheduler> {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool is_cancelled();

  // A poll of a handle that names no future (unknown, freed or null): the
  // continuation is called now with 0, on the polling thread, so that the
  // host goes on to complete, which reports the handle, rather than waiting
  // for a call that never comes. A null continuation is not called.
  static void poll_found_no_future(Continuation continuation, std::uint64_t datum);

  // The end of a poll, on the polling thread, with no lock held. `ready`:
  // the continuation is called now with 0. Else it is stored, or called now
  // with 1 if a wake came in the meantime (with 0 when cancelled).
  // Overlapping polls: the older continuation is called with 0 and replaced.
  void poll_ended(Continuation continuation, std::uint64_t datum, bool ready);

  // empty -> woken; waiting -> a delivery thread calls the stored
  // continuation with 1. Never calls host code on the calling thread.
  void wake() noexcept override;

  // -> cancelled for good; then `let_go` runs (the future drops what it
  // holds), and a stored continuation is called with 0: last, with no lock
  // held, so that the host's code finds the future's locks released.
  template <std::invocable LetGo>
  void cancel(LetGo&& let_go) {
    std::optional<ContinuationCall> call = mark_cancelled();
    std::forward<LetGo>(let_go)();
    if (call) call->make();
  }
  void cancel() {
    cancel([] {});
  }

 private:
  enum class State { kEmpty, kWoken, kCancelled, kWaiting, kDelivering };

  // On a delivery thread: calls the stored continuation with 1, unless a
  // cancel took it back first.
  void deliver();

  // -> cancelled; the call owed to a stored continuation, if any.
  std::optional<ContinuationCall> mark_cancelled();

  std::mutex mutex_;
  State state_ = State::kEmpty;
  Continuation continuation_ = nullptr;
  std::uint64_t datum_ = 0;
};

}  // namespace zq_async
