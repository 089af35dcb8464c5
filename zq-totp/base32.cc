#include "zq-totp/base32.h"

#include <cstdint>
#include <optional>

#include "loose-url/utf8.h"

namespace zq_totp::base32 {
namespace {

// `text` without the Unicode white space (the White_Space property) at both
// ends; bytes that are not valid UTF-8 count as content.
std::string_view trim_unicode_white_space(std::string_view text) {
  text.remove_prefix(zq_url::leading_white_space(text));
  text.remove_suffix(zq_url::trailing_white_space(text));
  return text;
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
