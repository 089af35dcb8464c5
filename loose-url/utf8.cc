/*
 * Turns bytes into code points with one streaming decoder and builds on it a lossy re-encoder and
 * two measures of the white space at the ends of a text. Each helper hands the decoder a callback,
 * which encodes code points again to obtain output bytes or byte lengths. No state outlives a
 * call.
 */
#include "loose-url/utf8.h"

#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_url {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The web's UTF-8 decoder: calls `emit` with each code point, and with
// U+FFFD for each maximal ill-formed subsequence.
template <typename Emit>
void decode(std::string_view bytes, Emit emit) {
  // `needed` counts the continuation bytes the lead byte calls for and `seen` those read so far;
  // `lower` and `upper` bound the next byte only.
  int needed = 0;
  int seen = 0;
  char32_t cp = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte < 0x80) {
        emit(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        cp = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        // Narrower bounds for the second byte keep out overlong forms (E0 9F would encode a value
        // below U+0800) and surrogates (ED A0 would begin U+D800).
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        cp = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        cp = byte & 0x07;
      } else {
        emit(kReplacement);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      needed = seen = 0;
      cp = 0;
      lower = 0x80;
      upper = 0xBF;
      emit(kReplacement);
      // E2 82 41 gives U+FFFD and then "A". `needed` must be 0 by now, or the same byte would be
      // refused again without end.
      --i;  // the byte starts over as a lead byte
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
    if (++seen == needed) {
      emit(cp);
      needed = seen = 0;
      cp = 0;
    }
  }
  // Input that stops inside a sequence gives one U+FFFD for the whole unfinished part.
  if (needed != 0) emit(kReplacement);
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

}  // namespace

Text utf8_lossy(std::string_view bytes) {
  Text out;
  out.reserve(bytes.size());
  decode(bytes, [&out](char32_t cp) { zq_utf8::append(out, cp); });
  return out;
}

std::size_t leading_white_space(std::string_view text) {
  std::size_t length = 0;
  bool done = false;
  Text encoded;
  decode(text, [&](char32_t cp) {
    // The decoder cannot be stopped early, so later code points are ignored instead.
    if (done) return;
    if (!is_white_space(cp)) {
      done = true;
      return;
    }
    encoded.clear();
    zq_utf8::append(encoded, cp);
    length += encoded.size();
  });
  return length;
}

std::size_t trailing_white_space(std::string_view text) {
  // Replacement characters are not white space, so every counted code point
  // was well-formed and re-encodes to its own byte length.
  std::size_t run = 0;
  Text encoded;
  decode(text, [&](char32_t cp) {
    encoded.clear();
    zq_utf8::append(encoded, cp);
    // For "x", U+0020, U+3000 the run goes 0, 1, 4; any other code point would reset it.
    run = is_white_space(cp) ? run + encoded.size() : 0;
  });
  return run;
}

}  // namespace zq_url
