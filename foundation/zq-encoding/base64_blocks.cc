#include "foundation/zq-encoding/base64_blocks.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <array>
#include <stdexcept>

namespace zq_encoding::detail {
namespace {

using NibbleTable = std::array<std::uint8_t, 16>;

// What the AVX2 kernel looks up by the nibbles of a character, found from
// the alphabet at compile time.
//
// A character is a symbol when the class bits of its high nibble and the
// bits its low nibble rules out have nothing in common. Each class is one
// set of low nibbles that are symbols (the empty set for high nibbles
// without any symbol, bytes from 0x80 among them).
//
// A symbol's value is the character plus an offset, the same for all
// symbols of one high nibble except one `special` symbol of the alphabet,
// whose offset is kept at its high nibble + 8 (no symbol has such a high
// nibble, the alphabet being ASCII).
struct NibbleTables {
  NibbleTable class_of_high{};
  NibbleTable classes_ruled_out_by_low{};
  NibbleTable offset{};
  char special = '\0';
};

constexpr void require(bool holds, const char* what) {
  if (!holds) throw std::logic_error(what);
}

constexpr NibbleTables nibble_tables_for(std::string_view symbols) {
  std::array<std::uint16_t, 16> lows_of_high{};
  for (char c : symbols) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte < 0x80, "an alphabet of ASCII symbols");
    lows_of_high[byte >> 4] |= static_cast<std::uint16_t>(1u << (byte & 0x0F));
  }
  NibbleTables tables;
  std::array<std::uint16_t, 8> classes{};
  std::size_t class_count = 0;
  for (std::size_t high = 0; high < 16; ++high) {
    std::size_t bit = 0;
    while (bit < class_count && classes[bit] != lows_of_high[high]) ++bit;
    if (bit == class_count) {
      require(class_count < classes.size(), "at most eight classes of high nibbles");
      classes[class_count++] = lows_of_high[high];
      for (std::size_t low = 0; low < 16; ++low) {
        if ((lows_of_high[high] >> low & 1) == 0) {
          tables.classes_ruled_out_by_low[low] |= static_cast<std::uint8_t>(1u << bit);
        }
      }
    }
    tables.class_of_high[high] = static_cast<std::uint8_t>(1u << bit);
  }
  std::array<bool, 16> offset_known{};
  for (std::size_t value = 0; value < symbols.size(); ++value) {
    const auto byte = static_cast<unsigned char>(symbols[value]);
    const auto offset = static_cast<std::uint8_t>(value - byte);
    const std::size_t high = byte >> 4;
    if (!offset_known[high]) {
      offset_known[high] = true;
      tables.offset[high] = offset;
    } else if (tables.offset[high] != offset) {
      require(tables.special == '\0', "one special symbol at most");
      tables.special = symbols[value];
      tables.offset[high | 8] = offset;
    }
  }
  return tables;
}

constexpr NibbleTables kStandardTables = nibble_tables_for(kBase64Symbols);
constexpr NibbleTables kUrlTables = nibble_tables_for(kBase64UrlSymbols);

__attribute__((target("avx2"))) __m256i broadcast(const NibbleTable& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// 32 symbols to 24 bytes a step: the symbols' values by nibble lookups,
// then pairs of 6-bit values joined into 12 bits, pairs of those into 24,
// and the three bytes of each 24 put in order and together.
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const NibbleTables& tables,
                                                               std::string_view text,
                                                               std::span<std::uint8_t> out) {
  const __m256i class_of_high = broadcast(tables.class_of_high);
  const __m256i classes_ruled_out_by_low = broadcast(tables.classes_ruled_out_by_low);
  const __m256i offset = broadcast(tables.offset);
  const __m256i special = _mm256_set1_epi8(tables.special);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i special_index = _mm256_set1_epi8(8);
  const __m256i join_values = _mm256_set1_epi32(0x01400140);
  const __m256i join_pairs = _mm256_set1_epi32(0x00011000);
  const __m256i bytes_in_order = _mm256_setr_epi8(             //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes_together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);

  std::size_t read = 0;
  std::size_t written = 0;
  while (text.size() - read >= kBase64BlockSymbols && out.size() - written >= kBase64BlockBytes) {
    const __m256i characters =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + read));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(characters, 4), nibble);
    const __m256i low = _mm256_and_si256(characters, nibble);
    const __m256i outside = _mm256_and_si256(_mm256_shuffle_epi8(class_of_high, high),
                                             _mm256_shuffle_epi8(classes_ruled_out_by_low, low));
    if (!_mm256_testz_si256(outside, outside)) break;
    const __m256i index = _mm256_or_si256(
        high, _mm256_and_si256(_mm256_cmpeq_epi8(characters, special), special_index));
    const __m256i values = _mm256_add_epi8(characters, _mm256_shuffle_epi8(offset, index));
    const __m256i pairs = _mm256_maddubs_epi16(values, join_values);
    const __m256i groups = _mm256_madd_epi16(pairs, join_pairs);
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, bytes_in_order), lanes_together);
    auto* to = out.data() + written;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to + 16), _mm256_extracti128_si256(bytes, 1));
    read += kBase64BlockSymbols;
    written += kBase64BlockBytes;
  }
  return read;
}

}  // namespace

bool base64_blocks_supported() {
  static const bool supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return supported;
}

std::size_t decode_base64_blocks(Base64Alphabet alphabet, std::string_view text,
                                 std::span<std::uint8_t> out) {
  return decode_blocks_avx2(alphabet == Base64Alphabet::Standard ? kStandardTables : kUrlTables,
                            text, out);
}

}  // namespace zq_encoding::detail

#else  // no vector kernel for this processor

namespace zq_encoding::detail {

bool base64_blocks_supported() { return false; }

std::size_t decode_base64_blocks(Base64Alphabet, std::string_view, std::span<std::uint8_t>) {
  return 0;
}

}  // namespace zq_encoding::detail

#endif
