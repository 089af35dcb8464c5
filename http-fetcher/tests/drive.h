#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/async/future.h"

namespace zq_http_fetcher::testing {

// Plays the host: polls a future, and waits for its continuation before
// polling again. Records on which threads the continuation ran.
class Host {
 public:
  static void continuation(std::uint64_t datum, std::int8_t code) {
    auto* host = reinterpret_cast<Host*>(static_cast<std::uintptr_t>(datum));
    std::lock_guard lock(host->mutex_);
    host->codes_.push_back(code);
    host->threads_.push_back(std::this_thread::get_id());
    host->changed_.notify_all();
  }

  template <typename T>
  void poll(zq_async::Future<T>& future) {
    future.poll(&Host::continuation, reinterpret_cast<std::uintptr_t>(this));
  }

  // The next continuation code; throws after 60 seconds without one.
  std::int8_t next_code() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(60), [&] { return !codes_.empty(); })) {
      throw std::runtime_error("the future never called its continuation");
    }
    std::int8_t code = codes_.front();
    codes_.pop_front();
    return code;
  }

  // Polls until the future is ready and takes its result.
  template <typename T>
  T run(zq_async::Future<T>& future) {
    for (;;) {
      poll(future);
      if (next_code() == zq_async::kPollReady) return *future.complete();
    }
  }

  std::vector<std::thread::id> continuation_threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::int8_t> codes_;
  std::vector<std::thread::id> threads_;
};

}  // namespace zq_http_fetcher::testing
