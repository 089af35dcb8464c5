/*
 * Flattens an error into the bytes a host reads from error_buf.
 */
#include "ffi/zq-uniffi-core/error.h"

#include <cstdint>

namespace zq_uniffi_core {
namespace {

void append_big_endian_i32(zq_opaque_types::OpaqueString& out, std::uint32_t value) {
  // The cast keeps the low byte of each shift: 258 gives 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

}  // namespace

zq_opaque_types::OpaqueString serialize_error(const Error& error) {
  constexpr std::uint32_t kVariantIndex = 1;
  zq_opaque_types::OpaqueString out;
  // Two 4-byte integers precede the text.
  out.reserve(8 + error.msg.size());
  append_big_endian_i32(out, kVariantIndex);
  append_big_endian_i32(out, static_cast<std::uint32_t>(error.msg.size()));
  out.append(error.msg.view());
  return out;
}

}  // namespace zq_uniffi_core
