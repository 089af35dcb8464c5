#pragma once

// A host for the fuzz targets of the exported C functions: starts an
// operation on a text, polls its future to the end the way a host's event
// loop does, and collects the outcome. Requests go to a closed local port,
// so that an operation that would reach the service fails fast instead.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ffi/zq-uniffi-core/boundary_types.h"
#include "foundation/zq-encoding/utf8/utf8.h"
#include "fuzz/fuzz_support.h"

namespace zq_fuzz {

// Sends every request through a proxy on a closed local port. Call before
// the first operation.
inline void route_requests_nowhere() {
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    setenv(name, "http://127.0.0.1:9", 1);
  }
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");
}

struct Outcome {
  std::int8_t code = 0;  // the call status: 0 success, 1 error, 2 unexpected, 3 cancelled
  std::string text;      // the result, or the error's payload
};

inline std::string take_bytes(zq_uniffi_core::ByteBuffer buffer) {
  std::string bytes(reinterpret_cast<const char*>(buffer.data),
                    static_cast<std::size_t>(buffer.len));
  zq_uniffi_core::CallStatus status{};
  ffi_zq_uniffi_core_rustbuffer_free(buffer, &status);
  check(status.code == 0, "a buffer the library made frees");
  return bytes;
}

// The message of a serialised error: variant index 1, then the length and
// the bytes of a UTF-8 text (big-endian 32-bit integers).
inline std::optional<std::string_view> error_message(std::string_view record) {
  if (record.size() < 8) return std::nullopt;
  const auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value = (value << 8) | static_cast<std::uint8_t>(record[at + i]);
    return value;
  };
  if (be32(0) != 1 || be32(4) != record.size() - 8) return std::nullopt;
  const std::string_view message = record.substr(8);
  if (!zq_utf8::is_valid(message)) return std::nullopt;
  return message;
}

// Runs `start` (init_client or invoke) on `argument` to its end.
inline Outcome run_operation(zq_uniffi_core::FutureHandle (*start)(zq_uniffi_core::ByteBuffer),
                             std::string_view argument) {
  zq_uniffi_core::CallStatus status{};
  const zq_uniffi_core::HostBytes bytes{static_cast<std::int32_t>(argument.size()),
                                        reinterpret_cast<const std::uint8_t*>(argument.data())};
  const zq_uniffi_core::ByteBuffer buffer =
      ffi_zq_uniffi_core_rustbuffer_from_bytes(bytes, &status);
  check(status.code == 0, "the library copies the host's bytes");
  zq_uniffi_core::FutureHandle future = start(buffer);

  struct Wake {
    std::mutex mutex;
    std::condition_variable woken;
    bool fired = false;
    std::int8_t code = 0;
  };
  for (;;) {
    Wake wake;
    ffi_zq_uniffi_core_rust_future_poll_rust_buffer(
        future,
        [](std::uint64_t datum, std::int8_t code) {
          auto* w = reinterpret_cast<Wake*>(static_cast<std::uintptr_t>(datum));
          std::lock_guard lock(w->mutex);
          w->fired = true;
          w->code = code;
          w->woken.notify_all();
        },
        reinterpret_cast<std::uintptr_t>(&wake));
    std::unique_lock lock(wake.mutex);
    check(wake.woken.wait_for(lock, std::chrono::seconds(60), [&] { return wake.fired; }),
          "the future's continuation is called");
    if (wake.code == 0) break;
  }

  Outcome outcome;
  zq_uniffi_core::CallStatus done{};
  const zq_uniffi_core::ByteBuffer result =
      ffi_zq_uniffi_core_rust_future_complete_rust_buffer(future, &done);
  ffi_zq_uniffi_core_rust_future_free_rust_buffer(future);
  outcome.code = done.code;
  outcome.text = take_bytes(done.code == 0 ? result : done.error_buf);
  switch (done.code) {
    case 0:
    case 2:
      check(zq_utf8::is_valid(outcome.text), "a result or bare message is UTF-8 text");
      break;
    case 1:
      check(error_message(outcome.text).has_value(), "an error is one message of UTF-8 text");
      break;
    default:
      check(false, "an operation ends in success, error or unexpected error");
  }
  return outcome;
}

}  // namespace zq_fuzz
