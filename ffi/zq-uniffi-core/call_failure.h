#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "ffi/zq-uniffi-core/boundary_types.h"
#include "ffi/zq-uniffi-core/error.h"

namespace zq_uniffi_core {

inline constexpr std::int8_t kStatusError = ZQ_UNIFFI_CORE_STATUS_ERROR;
inline constexpr std::int8_t kStatusUnexpectedError = ZQ_UNIFFI_CORE_STATUS_UNEXPECTED_ERROR;
inline constexpr std::int8_t kStatusCancelled = ZQ_UNIFFI_CORE_STATUS_CANCELLED;

// A call that did not succeed: the status code and the bytes of its
// error_buf (wiping, as the error's message is).
struct CallFailure {
  std::int8_t code;
  zq_opaque_types::OpaqueString error_bytes;

  // Code 1 with the serialised error.
  static CallFailure from_error(const Error& error);
  // Code 2 with the bare message.
  static CallFailure unexpected(std::string_view message);
};

// The failure trap: a broken invariant (zq_unreachable::InternalError) gives
// code 2 with its bare message, anything else code 2 with a fixed message.
CallFailure trap_failure(std::exception_ptr failure) noexcept;

// Writes the failure into the host's status (nothing if `status` is null). A
// message too large for a buffer is replaced by a short code-2 message.
void write_failure(CallStatus* status, const CallFailure& failure) noexcept;

// Code 3 with an empty buffer.
void write_cancelled(CallStatus* status) noexcept;

}  // namespace zq_uniffi_core
