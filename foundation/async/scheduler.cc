/*
 * Turns polls, wakes and cancels into continuation calls by moving one state under the mutex. The
 * call is chosen under the lock and made after it is released, so host code can enter the
 * scheduler again. A wake posts deliver() to the pool; deliver() and mark_cancelled() both leave
 * kDelivering, so whichever locks first takes the stored continuation.
 */
#include "foundation/async/scheduler.h"

#include <optional>

#include "foundation/async/delivery_pool.h"
#include "foundation/zq-log/log.h"

namespace zq_async {

bool Scheduler::is_cancelled() {
  std::lock_guard lock(mutex_);
  return state_ == State::kCancelled;
}

void Scheduler::poll_found_no_future(Continuation continuation, std::uint64_t datum) {
  if (continuation != nullptr) ContinuationCall{continuation, datum, kPollReady}.make();
}

void Scheduler::poll_ended(Continuation continuation, std::uint64_t datum, bool ready) {
  if (ready) {
    ContinuationCall{continuation, datum, kPollReady}.make();
    return;
  }
  std::optional<ContinuationCall> call;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::kEmpty:
        state_ = State::kWaiting;
        break;
      case State::kWoken:
        // The wake came before there was a continuation to store. It is used up here; storing
        // instead would lose it.
        state_ = State::kEmpty;
        call = ContinuationCall{continuation, datum, kPollMaybeReady};
        break;
      case State::kCancelled:
        call = ContinuationCall{continuation, datum, kPollReady};
        break;
      case State::kWaiting:
      case State::kDelivering:
        // A delivery under way stays under way, for the newer continuation.
        ZQ_LOG(zq_log::Level::Error, "polls overlapped");
        // With datum 7 stored and a poll arriving with datum 8, 7 is answered with 0 and 8 takes
        // its place below.
        call = ContinuationCall{continuation_, datum_, kPollReady};
        break;
    }
    if (state_ == State::kWaiting || state_ == State::kDelivering) {
      continuation_ = continuation;
      datum_ = datum;
    }
  }
  if (call) call->make();
}

void Scheduler::wake() noexcept {
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::kEmpty:
        state_ = State::kWoken;
        return;
      case State::kWaiting:
        state_ = State::kDelivering;
        break;
      case State::kWoken:
      case State::kCancelled:
      case State::kDelivering:
        return;
    }
  }
  try {
    // The job shares ownership, so the scheduler outlives its future until the job has run.
    DeliveryPool::shared().post([self = shared_from_this()] { self->deliver(); });
  } catch (...) {
    // The continuation stays stored: cancel or free still call it.
    ZQ_LOG(zq_log::Level::Error, "no memory to hand a wake to a delivery thread");
  }
}

void Scheduler::deliver() {
  ContinuationCall call;
  {
    std::lock_guard lock(mutex_);
    if (state_ != State::kDelivering) return;
    // Emptied before the call, so that a poll made from inside the continuation can store the next
    // one.
    state_ = State::kEmpty;
    call = ContinuationCall{continuation_, datum_, kPollMaybeReady};
  }
  call.make();
}

std::optional<ContinuationCall> Scheduler::mark_cancelled() {
  std::lock_guard lock(mutex_);
  std::optional<ContinuationCall> call;
  if (state_ == State::kWaiting || state_ == State::kDelivering) {
    call = ContinuationCall{continuation_, datum_, kPollReady};
  }
  state_ = State::kCancelled;
  return call;
}

}  // namespace zq_async
