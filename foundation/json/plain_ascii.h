#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

namespace zq_json::plain_ascii {

// Steps `p` over whole words of plain ASCII string bytes (none with its top
// bit set, none below 0x20, none '"' or '\\'), up to the first word that
// holds another byte or the last bytes short of a word.
inline const char* skip_plain_ascii_words(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, bytes with the top bit set are below 0x20 too.
    const __m128i other =
        _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    if (_mm_movemask_epi8(other) != 0) break;
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // A byte of `x` is zero (for below_space: below 0x20) exactly when the
  // expression sets its top bit; bytes with their own top bit set are
  // caught by `word & kHighs`.
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
    if (((word & kHighs) | below_space | has_zero(word ^ (kOnes * '"')) |
         has_zero(word ^ (kOnes * '\\'))) != 0) {
      break;
    }
    p += 8;
  }
  return p;
}

}  // namespace zq_json::plain_ascii
