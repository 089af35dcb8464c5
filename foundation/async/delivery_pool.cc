#include "foundation/async/delivery_pool.h"

#include <thread>
#include <utility>

#include "foundation/zq-log/log.h"

namespace zq_async {

DeliveryPool::DeliveryPool(Limits limits) : limits_(limits) {}

DeliveryPool::~DeliveryPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  work_.notify_all();
  ended_.wait(lock, [&] { return threads_ == 0; });
}

DeliveryPool& DeliveryPool::shared() {
  // Never destroyed: a delivery thread may still be inside a host's
  // continuation when the process exits.
  static DeliveryPool* const pool = new DeliveryPool(Limits{});
  return *pool;
}

void DeliveryPool::post(std::function<void()> job) noexcept {
  std::lock_guard lock(mutex_);
  try {
    jobs_.push_back(std::move(job));
  } catch (...) {
    ZQ_LOG(zq_log::Level::Error, "no memory to queue a continuation call; it is lost");
    return;
  }
  grow_locked();
  work_.notify_one();
}

std::size_t DeliveryPool::thread_count() {
  std::lock_guard lock(mutex_);
  return threads_;
}

void DeliveryPool::grow_locked() noexcept {
  while (!stopping_ && jobs_.size() > idle_ && threads_ < limits_.most) {
    try {
      std::thread([this] { serve(); }).detach();
    } catch (...) {
      ZQ_LOG(zq_log::Level::Error, "could not start a delivery thread");
      return;
    }
    // The new thread counts as idle until it takes a job.
    ++threads_;
    ++idle_;
  }
}

// Not noexcept, and nothing here catches: a host runtime may end this thread
// from inside a job by forced unwinding, which must reach the thread's start.
void DeliveryPool::serve() {
  struct Departure {
    DeliveryPool& pool;
    ~Departure() { pool.thread_ended(); }
  } departure{*this};

  std::unique_lock lock(mutex_);
  for (;;) {
    // Counted idle by whoever started this thread or by the previous round.
    const bool has_work =
        work_.wait_for(lock, limits_.idle_exit, [&] { return stopping_ || !jobs_.empty(); });
    if (stopping_) break;
    if (!has_work) {
      if (threads_ > limits_.resident) break;
      continue;
    }
    --idle_;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    lock.lock();
    ++idle_;
  }
  --idle_;
  lock.unlock();
}

void DeliveryPool::thread_ended() noexcept {
  std::lock_guard lock(mutex_);
  --threads_;
  // A thread that a job ended left while counted busy: the idle count only
  // loses the threads that left it on their own (serve's loop end).
  grow_locked();
  ended_.notify_all();
}

}  // namespace zq_async
