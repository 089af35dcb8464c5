/*
 * Runs a coroutine task to its end in a test without an event loop, by polling a Future once and
 * taking its result. A thrown exception comes back as the error text, so tests can check broken
 * invariants like values.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "foundation/async/future.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_sdk_core::testing {

// Runs `task`, which must finish within one poll (it sends nothing). The
// task's value, or the message of the broken invariant it threw.
template <typename T>
std::expected<T, std::string> run_to_end(zq_async::Task<T> task) {
  using Outcome = std::expected<T, std::string>;
  // The task is a parameter, not a capture, so it lives in the coroutine's own frame.
  auto wrap = [](zq_async::Task<T> inner) -> zq_async::Task<Outcome> { co_return co_await inner; };
  auto trap = [](std::exception_ptr failure) noexcept -> Outcome {
    try {
      std::rethrow_exception(failure);
    } catch (const zq_unreachable::InternalError& error) {
      return std::unexpected(std::string(error.what()));
    } catch (...) {
      return std::unexpected(std::string("(not a broken invariant)"));
    }
  };
  zq_async::Future<Outcome> future(wrap(std::move(task)), trap);
  std::optional<std::int8_t> code;
  // The datum carries the address of code through the callback, which stores the poll result
  // there; code stays empty if the callback has not run.
  future.poll(
      [](std::uint64_t datum, std::int8_t poll_code) {
        *reinterpret_cast<std::optional<std::int8_t>*>(static_cast<std::uintptr_t>(datum)) =
            poll_code;
      },
      reinterpret_cast<std::uintptr_t>(&code));
  EXPECT_EQ(code, zq_async::kPollReady) << "the task had to wait";
  std::optional<Outcome> outcome = future.complete();
  if (!outcome) return std::unexpected(std::string("(no result)"));
  return std::move(*outcome);
}

}  // namespace zq_sdk_core::testing
