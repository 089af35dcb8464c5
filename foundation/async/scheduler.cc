#include "foundation/async/scheduler.h"

#include <optional>

#include "foundation/async/delivery_pool.h"
#include "foundation/zq-log/log.h"

namespace zq_async {

bool Scheduler::is_cancelled() {
  std::lock_guard lock(mutex_);
  return state_ == State::kCancelled;
}

void Scheduler::store(Continuation continuation, std::uint64_t datum) {
  std::optional<ContinuationCall> call;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::kEmpty:
        state_ = State::kWaiting;
        break;
      case State::kWoken:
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
        call = ContinuationCall{continuation_, datum_, kPollReady};
        break;
    }
    if (state_ == State::kWaiting || state_ == State::kDelivering) {
      continuation_ = continuation;
      datum_ = datum;
    }
  }
  if (call) make_continuation_call(*call);
}

void Scheduler::wake() noexcept {
  std::optional<ContinuationCall> call;
  {
    std::lock_guard lock(mutex_);
    switch (state_) {
      case State::kEmpty:
        state_ = State::kWoken;
        return;
      case State::kWaiting:
        if (NoHostCodeOnThisThread::here()) {
          state_ = State::kDelivering;
          break;
        }
        state_ = State::kEmpty;
        call = ContinuationCall{continuation_, datum_, kPollMaybeReady};
        break;
      case State::kWoken:
      case State::kCancelled:
      case State::kDelivering:
        return;
    }
  }
  if (call) {
    make_continuation_call(*call);
    return;
  }
  try {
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
    state_ = State::kEmpty;
    call = ContinuationCall{continuation_, datum_, kPollMaybeReady};
  }
  make_continuation_call(call);
}

void Scheduler::cancel() noexcept {
  std::optional<ContinuationCall> call;
  {
    std::lock_guard lock(mutex_);
    if (state_ == State::kWaiting || state_ == State::kDelivering) {
      call = ContinuationCall{continuation_, datum_, kPollReady};
    }
    state_ = State::kCancelled;
  }
  if (call) make_continuation_call(*call);
}

}  // namespace zq_async
