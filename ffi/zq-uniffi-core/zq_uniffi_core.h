#pragma once

// The exported C interface of libzq_uniffi_core: byte buffers, call status,
// future handles, the three operations, their checksums and the contract
// version. Every function may be called from any thread and never throws.

#include <cstdint>

#define ZQ_UNIFFI_CORE_EXPORT __attribute__((visibility("default")))

namespace zq_uniffi_core {

// Bytes allocated by the library. `data` is null only when `capacity` and
// `len` are both 0. Ownership moves with the record.
struct ByteBuffer {
  std::int32_t capacity;
  std::int32_t len;
  std::uint8_t* data;
};

// Bytes the host owns, borrowed for one call.
struct HostBytes {
  std::int32_t len;
  const std::uint8_t* data;
};

// Written by the library only when a call does not succeed: 1 error (the
// serialised Error), 2 unexpected error (bare message), 3 cancelled (empty).
struct CallStatus {
  std::int8_t code;
  ByteBuffer error_buf;
};

static_assert(sizeof(ByteBuffer) == 16 && sizeof(HostBytes) == 16);

using FutureHandle = void*;
using ContinuationCallback = void (*)(std::uint64_t callback_data, std::int8_t poll_code);

}  // namespace zq_uniffi_core

// The four functions of one future family, completing with `type`.
#define ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(suffix, type)                                    \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_poll_##suffix(                    \
      zq_uniffi_core::FutureHandle handle, zq_uniffi_core::ContinuationCallback continuation, \
      std::uint64_t callback_data) noexcept;                                                  \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_cancel_##suffix(                  \
      zq_uniffi_core::FutureHandle handle) noexcept;                                          \
  ZQ_UNIFFI_CORE_EXPORT type ffi_zq_uniffi_core_rust_future_complete_##suffix(                \
      zq_uniffi_core::FutureHandle handle, zq_uniffi_core::CallStatus* status) noexcept;      \
  ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rust_future_free_##suffix(                    \
      zq_uniffi_core::FutureHandle handle) noexcept;

extern "C" {

ZQ_UNIFFI_CORE_EXPORT zq_uniffi_core::FutureHandle uniffi_zq_uniffi_core_fn_func_init_client(
    zq_uniffi_core::ByteBuffer client_config) noexcept;
ZQ_UNIFFI_CORE_EXPORT zq_uniffi_core::FutureHandle uniffi_zq_uniffi_core_fn_func_invoke(
    zq_uniffi_core::ByteBuffer invocation) noexcept;
ZQ_UNIFFI_CORE_EXPORT void uniffi_zq_uniffi_core_fn_func_release_client(
    zq_uniffi_core::ByteBuffer client_id, zq_uniffi_core::CallStatus* status) noexcept;

ZQ_UNIFFI_CORE_EXPORT std::uint16_t uniffi_zq_uniffi_core_checksum_func_init_client() noexcept;
ZQ_UNIFFI_CORE_EXPORT std::uint16_t uniffi_zq_uniffi_core_checksum_func_invoke() noexcept;
ZQ_UNIFFI_CORE_EXPORT std::uint16_t uniffi_zq_uniffi_core_checksum_func_release_client() noexcept;
ZQ_UNIFFI_CORE_EXPORT std::uint32_t ffi_zq_uniffi_core_uniffi_contract_version() noexcept;

ZQ_UNIFFI_CORE_EXPORT zq_uniffi_core::ByteBuffer ffi_zq_uniffi_core_rustbuffer_alloc(
    std::int32_t size, zq_uniffi_core::CallStatus* status) noexcept;
ZQ_UNIFFI_CORE_EXPORT zq_uniffi_core::ByteBuffer ffi_zq_uniffi_core_rustbuffer_from_bytes(
    zq_uniffi_core::HostBytes bytes, zq_uniffi_core::CallStatus* status) noexcept;
ZQ_UNIFFI_CORE_EXPORT void ffi_zq_uniffi_core_rustbuffer_free(
    zq_uniffi_core::ByteBuffer buffer, zq_uniffi_core::CallStatus* status) noexcept;
ZQ_UNIFFI_CORE_EXPORT zq_uniffi_core::ByteBuffer ffi_zq_uniffi_core_rustbuffer_reserve(
    zq_uniffi_core::ByteBuffer buffer, std::int32_t additional,
    zq_uniffi_core::CallStatus* status) noexcept;

ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(u8, std::uint8_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(i8, std::int8_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(u16, std::uint16_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(i16, std::int16_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(u32, std::uint32_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(i32, std::int32_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(u64, std::uint64_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(i64, std::int64_t)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(f32, float)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(f64, double)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(pointer, void*)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(rust_buffer, zq_uniffi_core::ByteBuffer)
ZQ_UNIFFI_CORE_DECLARE_FUTURE_FAMILY(void, void)

}  // extern "C"
