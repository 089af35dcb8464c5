#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace zq_async {

// The threads that call the continuations of woken futures (the Scheduler
// posts one job per wake), so that no wake runs host code on the thread
// that woke: the I/O thread, or a host thread inside a call for another
// future. A host may block inside a continuation (an event-loop binding
// relays the call to its loop and waits), so one blocked job must not hold
// up the others: when a job arrives and no idle thread is left to take it,
// the pool starts another thread, up to `most`. Past that bound jobs queue
// until a thread is free (what that means for a host: zq_uniffi_core.h,
// ZqContinuationCallback). Threads beyond `resident` end after
// `idle_exit` without work. A thread that a job ends (a host runtime that
// ends its thread from inside a continuation) is replaced when jobs are
// waiting. Every thread is named kDeliveryThreadName.
//
// Threading: post() from any thread; it never waits for a job to run.
// Ownership: shared() lives until the process ends; a pool of one's own
// must outlive the jobs posted to it, and its destructor waits until every
// thread has finished its job.
class DeliveryPool {
 public:
  struct Limits {
    std::size_t resident = 1;
    std::size_t most = 16;
    std::chrono::milliseconds idle_exit = std::chrono::seconds(2);
  };

  explicit DeliveryPool(Limits limits);
  DeliveryPool(const DeliveryPool&) = delete;
  DeliveryPool& operator=(const DeliveryPool&) = delete;
  ~DeliveryPool();

  // The process's pool (started lazily, never torn down).
  static DeliveryPool& shared();

  // Queues `job`. If no thread can be started and none exists, the job waits
  // for the next post that can start one.
  void post(std::function<void()> job) noexcept;

  // Threads running now (for tests and benchmarks).
  std::size_t thread_count();

 private:
  struct State;  // shared with the threads, which may outlive the pool object

  std::shared_ptr<State> state_;
};

}  // namespace zq_async
