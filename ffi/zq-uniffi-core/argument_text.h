#pragma once

#include <expected>
#include <string>

#include "ffi/zq-uniffi-core/error.h"

namespace zq_uniffi_core {

// An operation's argument bytes as text: unchanged when they are valid UTF-8,
// else the error "invalid UTF-8 in argument at byte N", N counting from 1 to
// the first byte that does not belong to a valid character.
std::expected<std::string, Error> argument_text(std::string bytes);

}  // namespace zq_uniffi_core
