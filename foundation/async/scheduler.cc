#include "foundation/async/scheduler.h"

#include "foundation/zq-log/log.h"

namespace zq_async {

bool Scheduler::is_cancelled() {
  std::lock_guard lock(mutex_);
  return state_ == State::kCancelled;
}

void Scheduler::store(Continuation continuation, std::uint64_t datum) {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::kEmpty:
      break;
    case State::kWoken:
      state_ = State::kEmpty;
      continuation(datum, kPollMaybeReady);
      return;
    case State::kCancelled:
      continuation(datum, kPollReady);
      return;
    case State::kWaiting:
      ZQ_LOG(zq_log::Level::Error, "polls overlapped");
      continuation_(datum_, kPollReady);
      break;
  }
  state_ = State::kWaiting;
  continuation_ = continuation;
  datum_ = datum;
}

void Scheduler::wake() noexcept {
  std::lock_guard lock(mutex_);
  switch (state_) {
    case State::kEmpty:
      state_ = State::kWoken;
      return;
    case State::kWaiting:
      state_ = State::kEmpty;
      continuation_(datum_, kPollMaybeReady);
      return;
    case State::kWoken:
    case State::kCancelled:
      return;
  }
}

void Scheduler::cancel() noexcept {
  std::lock_guard lock(mutex_);
  const bool had_continuation = state_ == State::kWaiting;
  state_ = State::kCancelled;
  if (had_continuation) continuation_(datum_, kPollReady);
}

}  // namespace zq_async
