#pragma once

#include <string>
#include <string_view>

namespace zq_uniffi_core {

// The one error that crosses the exported boundary: a single variant with
// one message text.
struct Error {
  std::string msg;
};

// The error's bytes for a call status: variant index 1 and the byte length
// of `msg`, both big-endian signed 32-bit, then the UTF-8 bytes of `msg`.
// The caller keeps the message within a buffer's size limit.
std::string serialize_error(const Error& error);

}  // namespace zq_uniffi_core
