#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/async/future.h"

namespace zq_test_support {

// Drives `task` to its end the way a host does: polls, and when the body has
// to wait, waits (at most a minute) for the continuation and polls again.
// Empty when the body threw or did not finish in time (the test fails).
template <typename R>
std::optional<R> run_task(zq_async::Task<R> task) {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable called;
    std::optional<std::int8_t> code;
    static void call(std::uint64_t datum, std::int8_t poll_code) {
      auto* waiter = reinterpret_cast<Waiter*>(static_cast<std::uintptr_t>(datum));
      std::lock_guard lock(waiter->mutex);
      waiter->code = poll_code;
      waiter->called.notify_all();
    }
  };
  auto wrap = [](zq_async::Task<R> inner) -> zq_async::Task<std::optional<R>> {
    co_return co_await inner;
  };
  auto trap = [](std::exception_ptr failure) noexcept -> std::optional<R> {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the task threw: " << error.what();
    } catch (...) {
      ADD_FAILURE() << "the task threw";
    }
    return std::nullopt;
  };
  zq_async::Future<std::optional<R>> future(wrap(std::move(task)), trap);
  Waiter waiter;
  for (;;) {
    {
      std::lock_guard lock(waiter.mutex);
      waiter.code.reset();
    }
    future.poll(&Waiter::call, reinterpret_cast<std::uintptr_t>(&waiter));
    std::unique_lock lock(waiter.mutex);
    if (!waiter.called.wait_for(lock, std::chrono::minutes(1),
                                [&] { return waiter.code.has_value(); })) {
      ADD_FAILURE() << "the task did not finish in time";
      return std::nullopt;
    }
    if (*waiter.code == zq_async::kPollReady) break;
  }
  std::optional<std::optional<R>> result = future.complete();
  if (!result) return std::nullopt;
  return std::move(*result);
}

}  // namespace zq_test_support
