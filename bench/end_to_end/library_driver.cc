/*
 * Turns the library's poll-based calls into blocking ones for a single host thread. A call's text
 * is copied into a library buffer, the returned future is polled until its continuation reports
 * ready, and the result comes back as a string or just a length. A failed status becomes an
 * exception carrying the library's message. The two free functions at the end build the JSON texts
 * that these calls take.
 */
#include "bench/end_to_end/library_driver.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "ffi/zq-uniffi-core/boundary_types.h"

namespace zq_bench {
namespace {

using zq_uniffi_core::ByteBuffer;
using zq_uniffi_core::CallStatus;

constexpr std::int8_t kPollReady = 0;

// What a continuation reports, handed from whatever thread runs it to the
// thread that polls.
struct Wake {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::int8_t> code;
};

void on_continuation(std::uint64_t datum, std::int8_t code) {
  auto* wake = reinterpret_cast<Wake*>(static_cast<std::uintptr_t>(datum));
  // The notification is sent with the mutex held because the Wake lives on the polling thread's
  // stack: the waiter cannot return and destroy it until this lock is released.
  std::lock_guard lock(wake->mutex);
  wake->code = code;
  wake->changed.notify_one();
}

void free_buffer(ByteBuffer buffer) {
  CallStatus status{};
  ffi_zq_uniffi_core_rustbuffer_free(buffer, &status);
}

std::string take_text(ByteBuffer buffer) {
  std::string text(reinterpret_cast<const char*>(buffer.data),
                   static_cast<std::size_t>(buffer.len));
  // The bytes are already copied into the string, so the library's buffer can go.
  free_buffer(buffer);
  return text;
}

// Throws with the failure's message unless the call succeeded.
void check(CallStatus& status) {
  if (status.code == 0) return;
  // Taking the text also frees the error buffer, so a status must not be checked twice after a
  // failure.
  std::string payload = status.error_buf.data ? take_text(status.error_buf) : std::string();
  // A serialised error: variant index and length (big-endian 32-bit), then
  // the message.
  if (status.code == 1 && payload.size() >= 8) payload.erase(0, 8);
  throw std::runtime_error("library call failed (status " + std::to_string(status.code) +
                           "): " + payload);
}

ByteBuffer buffer_of(std::string_view text) {
  CallStatus status{};
  ByteBuffer buffer = ffi_zq_uniffi_core_rustbuffer_from_bytes(
      zq_uniffi_core::HostBytes{static_cast<std::int32_t>(text.size()),
                                reinterpret_cast<const std::uint8_t*>(text.data())},
      &status);
  check(status);
  return buffer;
}

// Polls until ready and completes: the result buffer, owned by the caller.
ByteBuffer run_future(zq_uniffi_core::FutureHandle handle) {
  Wake wake;
  for (;;) {
    {
      std::lock_guard lock(wake.mutex);
      // Cleared before the poll, since a reset after it could wipe out a code already delivered
      // and leave the wait below without an end. The inner scope drops the lock first, so a
      // continuation that runs inside the poll call can take it.
      wake.code.reset();
    }
    ffi_zq_uniffi_core_rust_future_poll_rust_buffer(
        handle, on_continuation,
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&wake)));
    std::unique_lock lock(wake.mutex);
    // The predicate covers a continuation that ran before the wait began, as well as spurious
    // wakeups.
    wake.changed.wait(lock, [&] { return wake.code.has_value(); });
    if (*wake.code == kPollReady) break;
  }
  CallStatus status{};
  ByteBuffer result = ffi_zq_uniffi_core_rust_future_complete_rust_buffer(handle, &status);
  // Freed before the status is checked, so that a throw does not leak the future.
  ffi_zq_uniffi_core_rust_future_free_rust_buffer(handle);
  check(status);
  return result;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    // Quotes and backslashes get a backslash in front: a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string LibraryDriver::init_client(std::string_view config) {
  return take_text(run_future(uniffi_zq_uniffi_core_fn_func_init_client(buffer_of(config))));
}

std::string LibraryDriver::invoke(std::string_view invocation) {
  return take_text(run_future(uniffi_zq_uniffi_core_fn_func_invoke(buffer_of(invocation))));
}

std::size_t LibraryDriver::invoke_result_length(std::string_view invocation) {
  ByteBuffer result = run_future(uniffi_zq_uniffi_core_fn_func_invoke(buffer_of(invocation)));
  // Read before the buffer is given back.
  const auto length = static_cast<std::size_t>(result.len);
  free_buffer(result);
  return length;
}

void LibraryDriver::release_client(std::string_view client_id) {
  CallStatus status{};
  uniffi_zq_uniffi_core_fn_func_release_client(buffer_of(client_id), &status);
  check(status);
}

std::string client_config(std::string_view token) {
  std::string config = "{\"serviceAccountToken\":";
  append_json_string(config, token);
  config +=
      ",\"programmingLanguage\":\"C++\",\"sdkVersion\":\"0.1.0\","
      "\"integrationName\":\"End-to-end benchmark\",\"integrationVersion\":\"1.0.0\","
      "\"requestLibraryName\":\"none\",\"requestLibraryVersion\":\"1.0.0\",\"os\":\"linux\","
      "\"osVersion\":\"6.1.0\",\"architecture\":\"x86_64\"}";
  return config;
}

std::string invocation(std::string_view client_id, std::string_view name,
                       std::string_view parameters) {
  std::string text = "{\"invocation\":{\"clientId\":";
  // Inserted as is, like the parameters, so both must already be JSON. With 7, ItemsGet and {} the
  // text is {"invocation":{"clientId":7,"parameters":{"name":"ItemsGet","parameters":{}}}}.
  text += client_id;
  text += ",\"parameters\":{\"name\":";
  append_json_string(text, name);
  text += ",\"parameters\":";
  text += parameters;
  text += "}}}";
  return text;
}

}  // namespace zq_bench
