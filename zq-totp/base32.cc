#include "zq-totp/base32.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <optional>

namespace zq_totp::base32 {
namespace {

// `text` without the Unicode white space at both ends. Bytes that are not
// valid UTF-8 count as content.
std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(data, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(data, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// Separators people put between groups of symbols; dropped wherever they are.
bool is_separator(char c) { return c == '\t' || c == ' ' || c == '-'; }

// `text` without its trailing "=" padding, counting only what is left once
// the separators are gone (so "AB= =" ends after "AB").
std::string_view strip_trailing_padding(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '=' || is_separator(text[end - 1]))) --end;
  return text.substr(0, end);
}

// The 5-bit value of a base32 symbol, lower case accepted.
std::optional<std::uint8_t> symbol_value(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c - 'A');
  if (c >= '2' && c <= '7') return static_cast<std::uint8_t>(c - '2' + 26);
  return std::nullopt;
}

}  // namespace

std::expected<zq_opaque_types::SecretBytes, Error> decode(std::string_view text) {
  const std::string_view symbols = strip_trailing_padding(trim_unicode_white_space(text));
  zq_opaque_types::SecretBytes bytes;
  bytes.reserve(symbols.size() * 5 / 8);
  std::uint32_t pending = 0;  // the bits not yet emitted, at most 7 between symbols
  unsigned pending_count = 0;
  for (const char c : symbols) {
    if (is_separator(c)) continue;
    const std::optional<std::uint8_t> value = symbol_value(c);
    if (!value) return std::unexpected(Error::SecretNotBase32);
    pending = (pending << 5) | *value;
    pending_count += 5;
    if (pending_count >= 8) {
      pending_count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(pending >> pending_count));
      pending &= (1u << pending_count) - 1;
    }
  }
  return bytes;
}

}  // namespace zq_totp::base32
