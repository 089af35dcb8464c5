#include "ffi/zq-uniffi-core/argument_text.h"

#include <cstddef>

#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_uniffi_core {

std::expected<std::string, Error> argument_text(std::string bytes) {
  const std::size_t valid = zq_utf8::valid_prefix_length(bytes);
  if (valid != bytes.size()) {
    return std::unexpected(Error{"invalid UTF-8 in argument at byte " + std::to_string(valid + 1)});
  }
  return bytes;
}

}  // namespace zq_uniffi_core
