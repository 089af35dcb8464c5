#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/async/host_calls.h"
#include "foundation/async/waker.h"

namespace zq_async {

// Decides when a future's host is told to poll again. States: empty, woken
// (a wake came while no continuation was stored), cancelled (final), waiting
// (a continuation is stored) and delivering (stored, and a delivery thread
// is about to call it). Each stored continuation is called exactly once,
// through make_continuation_call, after the scheduler's lock is released.
//
// Threading: every method may be called from any thread. A wake on a thread
// that runs no host code (the I/O thread) leaves the call to a delivery
// thread; until that thread takes it, cancel() still takes it back.
// Ownership: always held by a shared_ptr (the future and its wakers).
class Scheduler final : public WakeTarget, public std::enable_shared_from_this<Scheduler> {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool is_cancelled();

  // A poll found the body waiting: stores the continuation, or calls it at
  // once with 1 if a wake came in the meantime (with 0 when cancelled).
  // Overlapping polls: the older continuation is called with 0 and replaced.
  void store(Continuation continuation, std::uint64_t datum);

  // empty -> woken; waiting -> the stored continuation is called with 1.
  void wake() noexcept override;

  // -> cancelled for good; a stored continuation is called with 0.
  void cancel() noexcept;

 private:
  enum class State { kEmpty, kWoken, kCancelled, kWaiting, kDelivering };

  // On a delivery thread: calls the stored continuation with 1, unless a
  // cancel took it back first.
  void deliver();

  std::mutex mutex_;
  State state_ = State::kEmpty;
  Continuation continuation_ = nullptr;
  std::uint64_t datum_ = 0;
};

}  // namespace zq_async
