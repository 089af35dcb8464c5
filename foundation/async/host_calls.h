#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zq_async {

// Poll codes passed to a continuation.
inline constexpr std::int8_t kPollReady = 0;       // the result may be collected now
inline constexpr std::int8_t kPollMaybeReady = 1;  // poll again

// The host's continuation: called with the datum it passed to poll and a
// poll code. It is host code: it may block, call back into the library (the
// same future included) or end its thread by forced unwinding. It is never
// called while a lock of the library is held, nor on a thread that runs no
// host code (see NoHostCodeOnThisThread).
using Continuation = void (*)(std::uint64_t datum, std::int8_t poll_code);

// One call of a continuation.
struct ContinuationCall {
  Continuation continuation;
  std::uint64_t datum;
  std::int8_t poll_code;
};

// Makes `call` where host code may run: inside a HostCallScope it is kept
// until the scope makes its calls; on a thread marked NoHostCodeOnThisThread
// it goes to a delivery thread (DeliveryPool::shared()); elsewhere it is made
// now. The caller must hold no lock of its own. Not noexcept: host code may
// end the thread by forced unwinding.
void make_continuation_call(ContinuationCall call);

// Held by a library function that a host calls and that may make
// continuations ready (poll, cancel, complete, free): the continuation
// calls made while it is alive, on this thread, wait until run_calls(), which
// the function calls last, once every lock it took is released. Scopes nest;
// only the outermost one keeps and makes calls.
//
// Threading: lives on the stack of one thread.
class HostCallScope {
 public:
  HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
  // Calls still kept (a continuation ended this thread before the rest were
  // made) go to delivery threads, so that each is still made once.
  ~HostCallScope();

  // Makes the kept calls in the order they came. Host code runs here, so
  // this may not return (the host may end the thread).
  void run_calls();

 private:
  const bool outermost_;
  std::vector<ContinuationCall> calls_;
  std::size_t made_ = 0;
};

// Marks the current thread, while alive, as one that runs no host code: a
// continuation made ready here is called by a delivery thread instead.
class NoHostCodeOnThisThread {
 public:
  NoHostCodeOnThisThread();
  NoHostCodeOnThisThread(const NoHostCodeOnThisThread&) = delete;
  NoHostCodeOnThisThread& operator=(const NoHostCodeOnThisThread&) = delete;
  ~NoHostCodeOnThisThread();

  // Whether the current thread is marked.
  static bool here() noexcept;

 private:
  const bool was_marked_;
};

}  // namespace zq_async
