#include "foundation/zq-encoding/encoding.h"

#include <array>
#include <string_view>

#include "foundation/zq-encoding/base64_blocks.h"

namespace zq_encoding {
namespace {

using detail::Base64Alphabet;
using detail::kBase64Symbols;
using detail::kBase64UrlSymbols;

constexpr std::int8_t kInvalid = -1;  // fails the decoding
constexpr std::int8_t kSkip = -2;     // silently dropped

constexpr std::string_view kHexLower = "0123456789abcdef";
constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

using SymbolTable = std::array<std::int8_t, 256>;

constexpr SymbolTable table_for(std::string_view symbols, std::int8_t otherwise) {
  SymbolTable table{};
  table.fill(otherwise);
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    table[static_cast<unsigned char>(symbols[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr SymbolTable hex_table() {
  SymbolTable table = table_for(kHexLower, kInvalid);
  for (char c = 'A'; c <= 'F'; ++c) table[static_cast<unsigned char>(c)] = c - 'A' + 10;
  return table;
}

constexpr SymbolTable lenient_base32_table() {
  SymbolTable table = table_for(kBase32, kSkip);
  for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = c - 'a';
  return table;
}

struct DecoderRules {
  SymbolTable table;
  unsigned bits_per_symbol;
  std::size_t symbols_per_group;
  bool check_trailing_bits;
  bool skips_characters;  // the table holds kSkip
};

constexpr DecoderRules kHexRules{hex_table(), 4, 2, true, false};
constexpr DecoderRules kBase32Rules{lenient_base32_table(), 5, 8, true, true};
constexpr DecoderRules kBase64Rules{table_for(kBase64Symbols, kInvalid), 6, 4, true, false};
constexpr DecoderRules kBase64UrlRules{table_for(kBase64UrlSymbols, kInvalid), 6, 4, false, false};

const DecoderRules& rules_of(Decoder decoder) {
  switch (decoder) {
    case Decoder::Hex:
      return kHexRules;
    case Decoder::Base32Lenient:
      return kBase32Rules;
    case Decoder::Base64:
      return kBase64Rules;
    case Decoder::Base64Url:
      return kBase64UrlRules;
  }
  return kHexRules;
}

std::int8_t symbol_value(const DecoderRules& rules, char c) {
  return rules.table[static_cast<unsigned char>(c)];
}

// Index in `text` of the symbol with the given ordinal (skipped characters
// do not count).
std::size_t position_of_symbol(const DecoderRules& rules, std::string_view text,
                               std::size_t ordinal) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (symbol_value(rules, text[i]) == kSkip) continue;
    if (ordinal == 0) return i;
    --ordinal;
  }
  return text.size();
}

// The leading whole blocks of a base64 text (standard or URL-safe) decoded
// with vector instructions, where the path and the processor allow: the
// number of symbols decoded.
std::size_t decode_vector_blocks(Decoder decoder, Base64Path path, std::string_view text,
                                 std::span<std::uint8_t> out) {
  if (path == Base64Path::Scalar || !detail::base64_blocks_supported()) return 0;
  const auto alphabet = decoder == Decoder::Base64 ? Base64Alphabet::Standard : Base64Alphabet::Url;
  return detail::decode_base64_blocks(alphabet, text, out);
}

// The leading whole groups of four symbols of a base64 text (standard or
// URL-safe) decoded into `out`: blocks with vector instructions where the
// path and the processor allow, then group by group, up to the last group
// that is whole and fits in `out` or the first that holds a character
// outside the alphabet. The number of symbols decoded.
std::size_t decode_whole_groups(Decoder decoder, Base64Path path, std::string_view text,
                                std::span<std::uint8_t> out) {
  const SymbolTable& table = rules_of(decoder).table;
  std::size_t i = decode_vector_blocks(decoder, path, text, out);
  std::size_t written = i / 4 * 3;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t whole_groups_end = text.size() / 4 * 4;
  for (; i < whole_groups_end && written + 3 <= out.size(); i += 4) {
    const std::int32_t a = table[in[i]];
    const std::int32_t b = table[in[i + 1]];
    const std::int32_t c = table[in[i + 2]];
    const std::int32_t d = table[in[i + 3]];
    if ((a | b | c | d) < 0) break;
    const auto group = static_cast<std::uint32_t>((a << 18) | (b << 12) | (c << 6) | d);
    out[written] = static_cast<std::uint8_t>(group >> 16);
    out[written + 1] = static_cast<std::uint8_t>(group >> 8);
    out[written + 2] = static_cast<std::uint8_t>(group);
    written += 3;
  }
  return i;
}

}  // namespace

std::expected<std::size_t, DecodeError> decoded_size(Decoder decoder, std::string_view text) {
  const DecoderRules& rules = rules_of(decoder);
  // Where every character is a symbol, a valid length gives the size at
  // once; decode_into then finds any character outside the alphabet.
  if (!rules.skips_characters) {
    const std::size_t bits = text.size() * rules.bits_per_symbol;
    if (bits % 8 < rules.bits_per_symbol) return bits / 8;
  }
  std::size_t symbol_count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::int8_t value = symbol_value(rules, text[i]);
    if (value == kInvalid) return std::unexpected(DecodeError{DecodeErrorKind::InvalidSymbol, i});
    if (value != kSkip) ++symbol_count;
  }
  // A final partial group is valid exactly when its bits beyond the last
  // whole byte are fewer than one symbol's bits.
  const std::size_t bits = symbol_count * rules.bits_per_symbol;
  if (bits % 8 >= rules.bits_per_symbol) {
    const std::size_t group_start = symbol_count - symbol_count % rules.symbols_per_group;
    return std::unexpected(
        DecodeError{DecodeErrorKind::InvalidLength, position_of_symbol(rules, text, group_start)});
  }
  return bits / 8;
}

std::expected<void, DecodeError> decode_into(Decoder decoder, std::string_view text,
                                             std::span<std::uint8_t> out, Base64Path path) {
  const DecoderRules& rules = rules_of(decoder);
  std::size_t i = 0;
  // Base64 without skipped characters: whole groups first; the
  // symbol-by-symbol loop below does the rest, and so finds errors where
  // they stand.
  if (rules.bits_per_symbol == 6 && !rules.skips_characters) {
    i = decode_whole_groups(decoder, path, text, out);
  }
  std::size_t written = i / 4 * 3;
  std::uint32_t accumulator = 0;
  unsigned pending_bits = 0;
  std::size_t last_symbol = 0;
  for (; i < text.size(); ++i) {
    const std::int8_t value = symbol_value(rules, text[i]);
    if (value == kSkip) continue;
    if (value == kInvalid) return std::unexpected(DecodeError{DecodeErrorKind::InvalidSymbol, i});
    last_symbol = i;
    accumulator = (accumulator << rules.bits_per_symbol) | static_cast<std::uint32_t>(value);
    pending_bits += rules.bits_per_symbol;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      if (written < out.size())
        out[written] = static_cast<std::uint8_t>(accumulator >> pending_bits);
      ++written;
      accumulator &= (1u << pending_bits) - 1;
    }
  }
  if (rules.check_trailing_bits && accumulator != 0) {
    return std::unexpected(DecodeError{DecodeErrorKind::TrailingBits, last_symbol});
  }
  return {};
}

namespace detail {

std::size_t decode_base64url_groups(std::string_view text, std::uint8_t* out) {
  return decode_whole_groups(Decoder::Base64Url, Base64Path::Fastest, text,
                             std::span<std::uint8_t>(out, text.size() / 4 * 3));
}

void encode_base64url_groups_backward(std::span<const std::uint8_t> bytes, char* text) {
  for (std::size_t group = bytes.size() / 3; group-- > 0;) {
    const std::uint8_t* from = bytes.data() + group * 3;
    // All three bytes are read before the first symbol is written.
    const auto bits = static_cast<std::uint32_t>(from[0] << 16 | from[1] << 8 | from[2]);
    char* to = text + group * 4;
    to[0] = kBase64UrlSymbols[bits >> 18];
    to[1] = kBase64UrlSymbols[bits >> 12 & 0x3F];
    to[2] = kBase64UrlSymbols[bits >> 6 & 0x3F];
    to[3] = kBase64UrlSymbols[bits & 0x3F];
  }
}

std::string_view strip_trailing_padding(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

std::size_t encoded_size(Encoder encoder, std::size_t byte_count) {
  const unsigned bits_per_symbol = encoder == Encoder::Base32 ? 5 : 6;
  return (byte_count * 8 + bits_per_symbol - 1) / bits_per_symbol;
}

void encode_into(Encoder encoder, std::span<const std::uint8_t> bytes, std::span<char> out) {
  const std::string_view symbols = encoder == Encoder::Base32 ? kBase32 : kBase64UrlSymbols;
  const unsigned bits_per_symbol = encoder == Encoder::Base32 ? 5 : 6;
  const std::uint32_t symbol_mask = (1u << bits_per_symbol) - 1;
  std::uint32_t accumulator = 0;
  unsigned pending_bits = 0;
  std::size_t written = 0;
  for (std::uint8_t byte : bytes) {
    accumulator = (accumulator << 8) | byte;
    pending_bits += 8;
    while (pending_bits >= bits_per_symbol) {
      pending_bits -= bits_per_symbol;
      out[written++] = symbols[(accumulator >> pending_bits) & symbol_mask];
    }
    accumulator &= (1u << pending_bits) - 1;
  }
  if (pending_bits > 0) {
    out[written++] = symbols[(accumulator << (bits_per_symbol - pending_bits)) & symbol_mask];
  }
}

}  // namespace detail
}  // namespace zq_encoding
