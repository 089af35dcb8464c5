/*
 * Lets argument bytes through as text only when their valid UTF-8 prefix covers them all.
 */
#include "ffi/zq-uniffi-core/argument_text.h"

#include <cstddef>
#include <string>

#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_uniffi_core {

std::expected<zq_opaque_types::OpaqueString, Error> argument_text(
    zq_opaque_types::OpaqueString bytes) {
  const std::size_t valid = zq_utf8::valid_prefix_length(bytes.view());
  if (valid != bytes.size()) {
    // For the bytes 61 62 FF the prefix is 2 long, so the message names byte 3.
    return std::unexpected(Error{zq_opaque_types::OpaqueString(
        "invalid UTF-8 in argument at byte " + std::to_string(valid + 1))});
  }
  return bytes;
}

}  // namespace zq_uniffi_core
