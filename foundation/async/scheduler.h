#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/async/host_calls.h"
#include "foundation/async/waker.h"

namespace zq_async {

// Decides when a future's host is told to poll again, and the one place
// that decides where its continuation runs:
//   - inside a call the host made for this same future, before that call
//     returns: the end of its poll (ready, cancelled, or woken while the
//     poll ran) and its cancel or free (0 to a stored continuation);
//   - on a delivery thread (DeliveryPool::shared()) for a wake, whatever
//     thread wakes: the I/O thread, or a host thread inside a call for
//     another future whose body released a lock this one waits for.
// So a continuation never runs inside a call for another future, on the
// I/O thread, or under a lock of the library (each is called once the
// scheduler's lock is released).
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

  // The end of a poll, on the polling thread, with no lock held. `ready`:
  // the continuation is called now with 0. Else it is stored, or called now
  // with 1 if a wake came in the meantime (with 0 when cancelled).
  // Overlapping polls: the older continuation is called with 0 and replaced.
  void poll_ended(Continuation continuation, std::uint64_t datum, bool ready);

  // empty -> woken; waiting -> a delivery thread calls the stored
  // continuation with 1. Never calls host code on the calling thread.
  void wake() noexcept override;

  // -> cancelled for good; a stored continuation is called with 0, now.
  void cancel();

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
