#pragma once

#include "foundation/opaque/opaque_string.h"

namespace zq_uniffi_core {

// The one error that crosses the exported boundary: a single variant with
// one message text, held in wiping memory (a refusal of host input may name
// item data).
struct Error {
  zq_opaque_types::OpaqueString msg;
};

// The error's bytes for a call status: variant index 1 and the byte length
// of `msg`, both big-endian signed 32-bit, then the UTF-8 bytes of `msg`.
// The caller keeps the message within a buffer's size limit.
zq_opaque_types::OpaqueString serialize_error(const Error& error);

}  // namespace zq_uniffi_core
