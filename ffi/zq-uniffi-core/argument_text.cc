#include "ffi/zq-uniffi-core/argument_text.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zq_uniffi_core {
namespace {

// Length of the valid UTF-8 character starting at bytes[at], or 0.
std::size_t valid_character_length(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t second_min = 0x80;
  std::uint8_t second_max = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) second_min = 0xa0;  // no overlong forms
    if (lead == 0xed) second_max = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_min = 0x90;  // no overlong forms
    if (lead == 0xf4) second_max = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < second_min || byte(at + 1) > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::expected<std::string, Error> argument_text(std::string bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = valid_character_length(bytes, at);
    if (length == 0) {
      return std::unexpected(Error{"invalid UTF-8 in argument at byte " + std::to_string(at + 1)});
    }
    at += length;
  }
  return bytes;
}

}  // namespace zq_uniffi_core
