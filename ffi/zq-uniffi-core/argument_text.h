#pragma once

#include <expected>
#include <string>

#include "ffi/zq-uniffi-core/error.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_uniffi_core {

// An operation's argument bytes as text: unchanged when they are valid UTF-8,
// else the error "invalid UTF-8 in argument at byte N", N counting from 1 to
// the first byte that does not belong to a valid character. The bytes stay
// in their wiping buffer either way.
std::expected<zq_opaque_types::OpaqueString, Error> argument_text(
    zq_opaque_types::OpaqueString bytes);

}  // namespace zq_uniffi_core
