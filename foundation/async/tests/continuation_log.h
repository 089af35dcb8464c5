#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/future.h"
#include "foundation/async/one_shot_event.h"

namespace zq_async::testing {

// Records every continuation call (code and calling thread) made for one
// datum, the way a host would.
class ContinuationLog {
 public:
  static void record(std::uint64_t datum, std::int8_t code) {
    auto* log = reinterpret_cast<ContinuationLog*>(static_cast<std::uintptr_t>(datum));
    std::lock_guard lock(log->mutex_);
    log->codes_.push_back(code);
    log->threads_.push_back(std::this_thread::get_id());
    log->changed_.notify_all();
  }

  std::uint64_t datum() { return reinterpret_cast<std::uintptr_t>(this); }

  std::vector<int> codes() {
    std::lock_guard lock(mutex_);
    return std::vector<int>(codes_.begin(), codes_.end());
  }
  std::thread::id thread_of_call(std::size_t index) {
    std::lock_guard lock(mutex_);
    return threads_.at(index);
  }
  // Waits (bounded) until `count` calls were recorded.
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return codes_.size() >= count; });
  }
  // The codes once `count` calls were recorded (or after the bounded wait):
  // for calls a delivery thread makes.
  std::vector<int> codes_after(std::size_t count) {
    wait_for_calls(count);
    return codes();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int8_t> codes_;
  std::vector<std::thread::id> threads_;
};

// Trap of the test futures: a broken invariant becomes "trapped: <message>".
inline std::string trap_to_text(std::exception_ptr failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return std::string("trapped: ") + error.what();
  } catch (...) {
    return "trapped without a message";
  }
}

using TextFuture = Future<std::string>;

inline std::unique_ptr<TextFuture> make_text_future(Task<std::string> body) {
  return std::make_unique<TextFuture>(std::move(body), &trap_to_text);
}

// A task that completes with the text `event` receives.
inline Task<std::string> waits_for(OneShotEvent<std::string>& event) { co_return co_await event; }

inline void poll(TextFuture& future, ContinuationLog& log) {
  future.poll(&ContinuationLog::record, log.datum());
}

}  // namespace zq_async::testing
