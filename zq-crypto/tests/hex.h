/*
 * Turns bytes into text so tests can compare binary results with hexadecimal strings, high four
 * bits first: 0x0a gives "0a".
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zq_crypto::testing {

// Lower-case hexadecimal, two digits a byte.
inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace zq_crypto::testing
