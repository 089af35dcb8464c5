#include "foundation/async/delivery_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/async/thread_name.h"
#include "foundation/zq-log/log.h"

namespace zq_async {

struct DeliveryPool::State : std::enable_shared_from_this<State> {
  explicit State(Limits limits) : limits(limits) {}

  // With mutex held: starts threads until every queued job has an idle
  // thread to take it, within the bound.
  void grow_locked() noexcept {
    while (!stopping && jobs.size() > idle && threads < limits.most) {
      try {
        std::thread thread([state = shared_from_this()] { state->serve(); });
        name_thread(thread, kDeliveryThreadName);
        thread.detach();
      } catch (...) {
        ZQ_LOG(zq_log::Level::Error, "could not start a delivery thread");
        return;
      }
      // The new thread counts as idle until it takes a job.
      ++threads;
      ++idle;
    }
  }

  // A thread's loop. Not noexcept, and nothing here catches: a host runtime
  // may end the thread from inside a job by forced unwinding, which must
  // reach the thread's start.
  void serve() {
    // Counts the thread out when a job ended it; a thread that leaves on its
    // own counts itself out when it decides to, under the lock.
    struct Departure {
      State& state;
      bool counted_out = false;
      ~Departure() {
        if (!counted_out) state.job_ended_thread();
      }
    } departure{*this};

    std::unique_lock lock(mutex);
    for (;;) {
      // Counted idle by whoever started this thread or by the previous round.
      const bool has_work =
          work.wait_for(lock, limits.idle_exit, [&] { return stopping || !jobs.empty(); });
      if (stopping || (!has_work && threads > limits.resident)) break;
      if (!has_work) continue;
      --idle;
      std::function<void()> job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      ++idle;
    }
    --idle;
    --threads;
    departure.counted_out = true;
    ended.notify_all();
  }

  void job_ended_thread() noexcept {
    std::lock_guard lock(mutex);
    // The job had taken this thread out of the idle count.
    --threads;
    grow_locked();
    ended.notify_all();
  }

  const Limits limits;
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable ended;
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

DeliveryPool::DeliveryPool(Limits limits) : state_(std::make_shared<State>(limits)) {}

DeliveryPool::~DeliveryPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work.notify_all();
  state_->ended.wait(lock, [&] { return state_->threads == 0; });
}

DeliveryPool& DeliveryPool::shared() {
  // Never destroyed: a delivery thread may still be inside a host's
  // continuation when the process exits.
  static DeliveryPool* const pool = new DeliveryPool(Limits{});
  return *pool;
}

void DeliveryPool::post(std::function<void()> job) noexcept {
  std::lock_guard lock(state_->mutex);
  try {
    state_->jobs.push_back(std::move(job));
  } catch (...) {
    ZQ_LOG(zq_log::Level::Error, "no memory to queue a continuation call; it is lost");
    return;
  }
  state_->grow_locked();
  state_->work.notify_one();
}

std::size_t DeliveryPool::thread_count() {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace zq_async
