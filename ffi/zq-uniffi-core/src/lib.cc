// The exported C functions and records of libzq_uniffi_core. Each function
// is a thin shim: it checks what the host handed over, runs the operation or
// the buffer function inside the failure trap, and reports through the call
// status. No exception leaves this file. Every function that touches a
// buffer, a future or a client clears the vector registers on its way out
// (foundation/async/vector_registers.h).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

#include "ffi/zq-uniffi-core/argument_text.h"
#include "ffi/zq-uniffi-core/boundary_types.h"
#include "ffi/zq-uniffi-core/byte_buffer.h"
#include "ffi/zq-uniffi-core/call_failure.h"
#include "ffi/zq-uniffi-core/future_table.h"
#include "ffi/zq-uniffi-core/metadata.h"
#include "ffi/zq-uniffi-core/operation_future.h"
#include "ffi/zq-uniffi-core/operations.h"
#include "foundation/async/scheduler.h"
#include "foundation/async/vector_registers.h"
#include "foundation/zq-log/facade.h"
#include "foundation/zq-log/log.h"
#include "foundation/zq-log/loggable_arguments.h"

using zq_uniffi_core::ByteBuffer;
using zq_uniffi_core::CallFailure;
using zq_uniffi_core::CallStatus;
using zq_uniffi_core::ContinuationCallback;
using zq_uniffi_core::FutureHandle;
using zq_uniffi_core::HostBytes;
using zq_uniffi_core::kEmptyBuffer;
using zq_uniffi_core::Outcome;
using zq_async::VectorRegistersClearedOnExit;

namespace {

// The debug record naming the operation a shim starts. Without a sink or
// with debug records disabled (the default) nothing is formatted.
void log_operation_name(std::string_view name) noexcept {
  if (!zq_log::enabled(zq_log::Level::Debug)) return;
  zq_log::Sink* sink = zq_log::sink();
  if (sink == nullptr) return;
  try {
    const auto message = zq_log::wrappers::LoggableArguments::verbatim(name);
    sink->log(zq_log::Record{zq_log::Level::Debug, "zq_uniffi_core", "zq_uniffi_core",
                             "ffi/zq-uniffi-core/src/lib.cc", __LINE__, message});
  } catch (...) {
    // A failing sink must not end the host's call.
  }
}

void write_rule_broken(CallStatus* status, std::string_view rule) noexcept {
  try {
    zq_uniffi_core::write_failure(status, CallFailure::unexpected(rule));
  } catch (...) {
    if (status != nullptr) status->code = zq_uniffi_core::kStatusUnexpectedError;
  }
}

// Runs `call` inside the failure trap; a trapped failure goes to `status`.
template <typename Call>
void run_trapped(CallStatus* status, Call&& call) noexcept {
  try {
    call();
  } catch (...) {
    zq_uniffi_core::write_failure(status, zq_uniffi_core::trap_failure(std::current_exception()));
  }
}

// Unwraps a buffer result, reporting a broken rule as status 2.
ByteBuffer buffer_or_report(std::expected<ByteBuffer, std::string_view> buffer,
                            CallStatus* status) noexcept {
  if (buffer) return *buffer;
  write_rule_broken(status, buffer.error());
  return kEmptyBuffer;
}

std::shared_ptr<zq_uniffi_core::OperationFuture> find_future(FutureHandle handle) {
  auto future = zq_uniffi_core::FutureTable::shared().find(handle);
  if (future == nullptr) ZQ_LOG(zq_log::Level::Error, "{}", zq_uniffi_core::kUnknownFutureHandle);
  return future;
}

FutureHandle start_future(ByteBuffer argument, zq_uniffi_core::AsyncOperation operation) noexcept {
  auto future = zq_uniffi_core::start_operation(argument, operation);
  if (future == nullptr) return nullptr;
  try {
    return zq_uniffi_core::FutureTable::shared().insert(std::move(future));
  } catch (...) {  // out of memory
    return nullptr;
  }
}

// The future functions below call continuations, which are host code: none
// of them is noexcept or catches, so that a host may end its thread from
// inside a continuation.

void poll_future(FutureHandle handle, ContinuationCallback continuation,
                 std::uint64_t callback_data) {
  if (auto future = find_future(handle)) {
    future->poll(continuation, callback_data);
    return;
  }
  // An unknown or freed handle, or the null one of an operation that could
  // not start.
  zq_async::Scheduler::poll_found_no_future(continuation, callback_data);
}

void cancel_future(FutureHandle handle) {
  if (auto future = find_future(handle)) future->cancel();
}

void free_future(FutureHandle handle) {
  auto future = zq_uniffi_core::FutureTable::shared().remove(handle);
  if (future == nullptr) {
    ZQ_LOG(zq_log::Level::Error, "{}", zq_uniffi_core::kUnknownFutureHandle);
    return;
  }
  future->release();
}

// The future's outcome for a complete call. Empty when there is none, with
// the status written: cancelled (not finished, cancelled, or collected
// before) or an unknown handle.
std::optional<Outcome> take_outcome(FutureHandle handle, CallStatus* status) {
  auto future = find_future(handle);
  if (future == nullptr) {
    write_rule_broken(status, zq_uniffi_core::kUnknownFutureHandle);
    return std::nullopt;
  }
  std::optional<Outcome> outcome = future->complete();
  if (!outcome) zq_uniffi_core::write_cancelled(status);
  return outcome;
}

ByteBuffer complete_text(FutureHandle handle, CallStatus* status) {
  std::optional<Outcome> outcome = take_outcome(handle, status);
  if (!outcome) return kEmptyBuffer;
  if (!*outcome) {
    zq_uniffi_core::write_failure(status, outcome->error());
    return kEmptyBuffer;
  }
  // The text's own wiping block becomes the host's buffer.
  return buffer_or_report(zq_uniffi_core::buffer_taking(std::move(**outcome)), status);
}

// Every operation future yields text; completing one through a family of
// another result type reports that as a broken rule and drops the text.
template <typename Result>
Result complete_other(FutureHandle handle, CallStatus* status) {
  std::optional<Outcome> outcome = take_outcome(handle, status);
  if (outcome && !*outcome) {
    zq_uniffi_core::write_failure(status, outcome->error());
  } else if (outcome) {
    write_rule_broken(status, "the future's result is text: complete it as rust_buffer");
  }
  if constexpr (!std::is_void_v<Result>) return Result{};
}

}  // namespace

// Interface description records, exported as the byte arrays the header
// declares. Each array is an alias of a hidden copy of the record: an array
// variable cannot be initialised from the constexpr record itself.
#define ZQ_UNIFFI_CORE_DEFINE_RECORD(name, record)                                \
  extern "C" constinit const decltype(record) name##_bytes = record;              \
  static_assert(sizeof(name) == sizeof(name##_bytes), "header and record agree"); \
  extern "C" const std::uint8_t name[sizeof(record)] __attribute__((alias(#name "_bytes")));

ZQ_UNIFFI_CORE_DEFINE_RECORD(UNIFFI_META_NAMESPACE_ZQ_UNIFFI_CORE,
                             zq_uniffi_core::metadata::kNamespaceRecord)
ZQ_UNIFFI_CORE_DEFINE_RECORD(UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INIT_CLIENT,
                             zq_uniffi_core::metadata::kInitClientRecord)
ZQ_UNIFFI_CORE_DEFINE_RECORD(UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_INVOKE,
                             zq_uniffi_core::metadata::kInvokeRecord)
ZQ_UNIFFI_CORE_DEFINE_RECORD(UNIFFI_META_ZQ_UNIFFI_CORE_FUNC_RELEASE_CLIENT,
                             zq_uniffi_core::metadata::kReleaseClientRecord)
ZQ_UNIFFI_CORE_DEFINE_RECORD(UNIFFI_META_ZQ_UNIFFI_CORE_ERROR_ERROR,
                             zq_uniffi_core::metadata::kErrorRecord)

// The values the header promises hosts.
static_assert(ZQ_UNIFFI_CORE_CONTRACT_VERSION == zq_uniffi_core::metadata::kContractVersion);
static_assert(ZQ_UNIFFI_CORE_CHECKSUM_INIT_CLIENT ==
              zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kInitClientRecord));
static_assert(ZQ_UNIFFI_CORE_CHECKSUM_INVOKE ==
              zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kInvokeRecord));
static_assert(ZQ_UNIFFI_CORE_CHECKSUM_RELEASE_CLIENT ==
              zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kReleaseClientRecord));

extern "C" {

FutureHandle uniffi_zq_uniffi_core_fn_func_init_client(ByteBuffer client_config) {
  const VectorRegistersClearedOnExit cleared;
  log_operation_name("init_client");
  return start_future(client_config, &zq_uniffi_core::init_client);
}

FutureHandle uniffi_zq_uniffi_core_fn_func_invoke(ByteBuffer invocation) {
  const VectorRegistersClearedOnExit cleared;
  log_operation_name("invoke");
  return start_future(invocation, &zq_uniffi_core::invoke);
}

void uniffi_zq_uniffi_core_fn_func_release_client(ByteBuffer client_id, CallStatus* status) {
  const VectorRegistersClearedOnExit cleared;
  log_operation_name("release_client");
  run_trapped(status, [&] {
    auto bytes = zq_uniffi_core::take_buffer_bytes(client_id);
    if (!bytes) {
      write_rule_broken(status, bytes.error());
      return;
    }
    auto text = zq_uniffi_core::argument_text(std::move(*bytes));
    if (!text) {
      zq_uniffi_core::write_failure(status, CallFailure::from_error(text.error()));
      return;
    }
    auto released = zq_uniffi_core::release_client(std::move(*text));
    if (!released) {
      zq_uniffi_core::write_failure(status, CallFailure::from_error(released.error()));
    }
  });
}

std::uint16_t uniffi_zq_uniffi_core_checksum_func_init_client() {
  return zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kInitClientRecord);
}

std::uint16_t uniffi_zq_uniffi_core_checksum_func_invoke() {
  return zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kInvokeRecord);
}

std::uint16_t uniffi_zq_uniffi_core_checksum_func_release_client() {
  return zq_uniffi_core::metadata::checksum(zq_uniffi_core::metadata::kReleaseClientRecord);
}

std::uint32_t ffi_zq_uniffi_core_uniffi_contract_version() {
  return zq_uniffi_core::metadata::kContractVersion;
}

ByteBuffer ffi_zq_uniffi_core_rustbuffer_alloc(std::int32_t size, CallStatus* status) {
  const VectorRegistersClearedOnExit cleared;
  ByteBuffer result = kEmptyBuffer;
  run_trapped(status,
              [&] { result = buffer_or_report(zq_uniffi_core::allocate_buffer(size), status); });
  return result;
}

ByteBuffer ffi_zq_uniffi_core_rustbuffer_from_bytes(HostBytes bytes, CallStatus* status) {
  const VectorRegistersClearedOnExit cleared;
  ByteBuffer result = kEmptyBuffer;
  run_trapped(status, [&] {
    result = buffer_or_report(zq_uniffi_core::buffer_from_host_bytes(bytes), status);
  });
  return result;
}

void ffi_zq_uniffi_core_rustbuffer_free(ByteBuffer buffer, CallStatus* status) {
  const VectorRegistersClearedOnExit cleared;
  run_trapped(status, [&] {
    if (auto freed = zq_uniffi_core::free_buffer(buffer); !freed) {
      write_rule_broken(status, freed.error());
    }
  });
}

ByteBuffer ffi_zq_uniffi_core_rustbuffer_reserve(ByteBuffer buffer, std::int32_t additional,
                                                 CallStatus* status) {
  const VectorRegistersClearedOnExit cleared;
  ByteBuffer result = kEmptyBuffer;
  run_trapped(status, [&] {
    result = buffer_or_report(zq_uniffi_core::reserve_buffer(buffer, additional), status);
  });
  return result;
}

// The future functions are not noexcept: a continuation may run inside them, and a host
// runtime may end its thread from inside a continuation by forced unwinding,
// which a noexcept frame would turn into the end of the process.
#define ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(suffix, type, complete)                                \
  void ffi_zq_uniffi_core_rust_future_poll_##suffix(                                               \
      FutureHandle handle, ContinuationCallback continuation, std::uint64_t data) {                \
    const VectorRegistersClearedOnExit cleared;                                                    \
    poll_future(handle, continuation, data);                                                       \
  }                                                                                                \
  void ffi_zq_uniffi_core_rust_future_cancel_##suffix(FutureHandle handle) {                       \
    const VectorRegistersClearedOnExit cleared;                                                    \
    cancel_future(handle);                                                                         \
  }                                                                                                \
  type ffi_zq_uniffi_core_rust_future_complete_##suffix(FutureHandle handle, CallStatus* status) { \
    const VectorRegistersClearedOnExit cleared;                                                    \
    return complete(handle, status);                                                               \
  }                                                                                                \
  void ffi_zq_uniffi_core_rust_future_free_##suffix(FutureHandle handle) {                         \
    const VectorRegistersClearedOnExit cleared;                                                    \
    free_future(handle);                                                                           \
  }

ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(u8, std::uint8_t, complete_other<std::uint8_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(i8, std::int8_t, complete_other<std::int8_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(u16, std::uint16_t, complete_other<std::uint16_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(i16, std::int16_t, complete_other<std::int16_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(u32, std::uint32_t, complete_other<std::uint32_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(i32, std::int32_t, complete_other<std::int32_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(u64, std::uint64_t, complete_other<std::uint64_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(i64, std::int64_t, complete_other<std::int64_t>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(f32, float, complete_other<float>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(f64, double, complete_other<double>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(pointer, void*, complete_other<void*>)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(rust_buffer, ByteBuffer, complete_text)
ZQ_UNIFFI_CORE_DEFINE_FUTURE_FAMILY(void, void, complete_other<void>)

}  // extern "C"
