/*
 * Turns errors and trapped exceptions into a status code with message bytes, and copies those into
 * the host's status. A failure is first built as a CallFailure value; write_failure then puts its
 * bytes into a buffer for the host. The trap and both writers are noexcept, so they can end a call
 * at the boundary.
 */
#include "ffi/zq-uniffi-core/call_failure.h"

#include "ffi/zq-uniffi-core/byte_buffer.h"
#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/log.h"

namespace zq_uniffi_core {
namespace {

constexpr std::string_view kFallbackMessage =
    "internal error: the operation stopped without a message";

void log_trapped_failure(std::string_view message) { ZQ_LOG(zq_log::Level::Error, "{}", message); }

}  // namespace

CallFailure CallFailure::from_error(const Error& error) {
  return CallFailure{kStatusError, serialize_error(error)};
}

CallFailure CallFailure::unexpected(std::string_view message) {
  return CallFailure{kStatusUnexpectedError, zq_opaque_types::OpaqueString(message)};
}

CallFailure trap_failure(std::exception_ptr failure) noexcept {
  try {
    // A throw inside a handler skips its sibling handlers, so a failed message copy reaches the
    // outer catch.
    try {
      std::rethrow_exception(failure);
    } catch (const zq_unreachable::InternalError& error) {
      log_trapped_failure(error.what());
      return CallFailure::unexpected(error.what());
    } catch (...) {
      log_trapped_failure(kFallbackMessage);
      return CallFailure::unexpected(kFallbackMessage);
    }
  } catch (...) {
    // Not even the message could be copied (out of memory).
    return CallFailure{kStatusUnexpectedError, zq_opaque_types::OpaqueString()};
  }
}

void write_failure(CallStatus* status, const CallFailure& failure) noexcept {
  if (status == nullptr) return;
  status->code = failure.code;
  auto buffer = buffer_holding(failure.error_bytes.view());
  if (!buffer) {
    // The code changes with the text: the bytes are now a bare rule message, not a serialised
    // error.
    status->code = kStatusUnexpectedError;
    buffer = buffer_holding(buffer.error());
  }
  status->error_buf = buffer.value_or(kEmptyBuffer);
}

void write_cancelled(CallStatus* status) noexcept {
  if (status == nullptr) return;
  status->code = kStatusCancelled;
  status->error_buf = kEmptyBuffer;
}

}  // namespace zq_uniffi_core
