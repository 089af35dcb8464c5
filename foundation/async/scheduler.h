#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/async/waker.h"

namespace zq_async {

// Poll codes passed to a continuation.
inline constexpr std::int8_t kPollReady = 0;       // the result may be collected now
inline constexpr std::int8_t kPollMaybeReady = 1;  // poll again

// The host's continuation: called with the datum it passed to poll and a
// poll code. Called while the scheduler lock is held, so it must not call back
// into the same future before returning.
using Continuation = void (*)(std::uint64_t datum, std::int8_t poll_code);

// Decides when a future's host is told to poll again. Four states: empty,
// woken (a wake came while no continuation was stored), cancelled (final),
// waiting (a continuation is stored). Every method may be called from any
// thread; continuations run under the scheduler's lock.
class Scheduler final : public WakeTarget {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  bool is_cancelled();

  // A poll found the body waiting: stores the continuation, or calls it at
  // once with 1 if a wake came in the meantime (with 0 when cancelled).
  // Overlapping polls: the older continuation is called with 0 and replaced.
  void store(Continuation continuation, std::uint64_t datum);

  // empty -> woken; waiting -> empty, the stored continuation is called with 1.
  void wake() noexcept override;

  // -> cancelled for good; a stored continuation is called with 0.
  void cancel() noexcept;

 private:
  enum class State { kEmpty, kWoken, kCancelled, kWaiting };

  std::mutex mutex_;
  State state_ = State::kEmpty;
  Continuation continuation_ = nullptr;
  std::uint64_t datum_ = 0;
};

}  // namespace zq_async
