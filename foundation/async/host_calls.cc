/*
 * Routes a continuation call by two thread-local marks. An active HostCallScope keeps it in a
 * list; otherwise a thread marked by NoHostCodeOnThisThread passes it to the delivery pool, and an
 * unmarked thread calls the host directly. run_calls() makes the kept calls in order, and the
 * scope's destructor hands those not yet made to the pool.
 */
#include "foundation/async/host_calls.h"

#include "foundation/async/delivery_pool.h"
#include "foundation/zq-log/log.h"

namespace zq_async {
namespace {

// The calls kept by this thread's outermost HostCallScope, if one is active.
thread_local std::vector<ContinuationCall>* kept_calls = nullptr;
thread_local bool runs_no_host_code = false;

void hand_to_delivery_thread(ContinuationCall call) noexcept {
  try {
    DeliveryPool::shared().post([call] { call.continuation(call.datum, call.poll_code); });
  } catch (...) {
    ZQ_LOG(zq_log::Level::Error, "no memory to hand over a continuation call; it is lost");
  }
}

}  // namespace

void make_continuation_call(ContinuationCall call) {
  if (kept_calls != nullptr) {
    try {
      kept_calls->push_back(call);
      return;
    } catch (...) {
      ZQ_LOG(zq_log::Level::Error, "no memory to keep a continuation call; it is delivered apart");
      hand_to_delivery_thread(call);
      return;
    }
  }
  if (runs_no_host_code) {
    hand_to_delivery_thread(call);
    return;
  }
  call.continuation(call.datum, call.poll_code);
}

HostCallScope::HostCallScope() : outermost_(kept_calls == nullptr) {
  if (outermost_) kept_calls = &calls_;
}

HostCallScope::~HostCallScope() {
  if (!outermost_) return;
  if (kept_calls == &calls_) kept_calls = nullptr;
  for (; made_ < calls_.size(); ++made_) hand_to_delivery_thread(calls_[made_]);
}

void HostCallScope::run_calls() {
  if (!outermost_) return;
  // Cleared first, so that a call arising inside a continuation is not added to the list being
  // worked through.
  kept_calls = nullptr;
  while (made_ < calls_.size()) {
    // Counted as made before the host runs: if the host unwinds out of the call, the destructor
    // does not deliver it a second time.
    const ContinuationCall call = calls_[made_++];
    call.continuation(call.datum, call.poll_code);
  }
}

NoHostCodeOnThisThread::NoHostCodeOnThisThread() : was_marked_(runs_no_host_code) {
  runs_no_host_code = true;
}

NoHostCodeOnThisThread::~NoHostCodeOnThisThread() { runs_no_host_code = was_marked_; }

bool NoHostCodeOnThisThread::here() noexcept { return runs_no_host_code; }

}  // namespace zq_async
