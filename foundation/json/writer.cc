#include "foundation/json/writer.h"

#include <openssl/crypto.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/unreachable/unreachable.h"

namespace zq_json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes that a string may hold unescaped.
constexpr bool unescaped_byte(unsigned char byte) {
  return byte >= 0x20 && byte != '"' && byte != '\\';
}

// Bytes that a string must escape, by value.
constexpr auto kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (std::size_t byte = 0; byte < escaped.size(); ++byte) {
    escaped[byte] = !unescaped_byte(static_cast<unsigned char>(byte));
  }
  return escaped;
}();

// The number of bytes at `p` (of `size`) before the first that a string
// must escape.
std::size_t unescaped_bytes(const char* p, std::size_t size) {
  std::size_t at = 0;
  while (at < size && !kEscaped[static_cast<unsigned char>(p[at])]) ++at;
  return at;
}

// The offset of the first byte of `text` that a string must escape (see
// unescaped_byte), or its size. Scans 16 bytes at a time (8 without SSE2), the
// last ones in a block that overlaps the ones before.
std::size_t first_to_escape(std::string_view text) {
  const char* const begin = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  const __m128i below_space = _mm_set1_epi8(0x1f);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Bit i set for byte i of the block at `p` when it is to be escaped.
  auto escapes = [&](const char* p) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(bytes, below_space), bytes);
    const __m128i other = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    return static_cast<unsigned>(_mm_movemask_epi8(other));
  };
  if (size >= 16) {
    for (; at + 16 <= size; at += 16) {
      if (const unsigned found = escapes(begin + at)) return at + std::countr_zero(found);
    }
    if (at == size) return size;
    // The last block ends at the end; its bytes before `at` were scanned.
    const std::size_t last = size - 16;
    const unsigned found = escapes(begin + last) >> (at - last);
    return found != 0 ? at + std::countr_zero(found) : size;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    // The top bit of the lowest byte to escape, and maybe of bytes above
    // it (a borrow only carries upwards).
    auto escapes = [](const char* p) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      auto zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
      return ((word - kOnes * 0x20) & ~word & kHighs) | zero(word ^ (kOnes * '"')) |
             zero(word ^ (kOnes * '\\'));
    };
    for (; at + 8 <= size; at += 8) {
      if (const std::uint64_t found = escapes(begin + at)) {
        return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      }
    }
    if (at == size || size < 8) return at + unescaped_bytes(begin + at, size - at);
    // The last word ends at the end; its bytes before `at` were scanned.
    const std::size_t last = size - 8;
    const std::uint64_t found = escapes(begin + last) >> (8 * (at - last));
    return found != 0 ? at + static_cast<std::size_t>(std::countr_zero(found)) / 8 : size;
  }
  return at + unescaped_bytes(begin + at, size - at);
}

// The escape of a byte that a string must escape: by its name where it has
// one, else as \u00xx.
void write_escape(TextOutput out, unsigned char byte) {
  const char name = byte == '"'    ? '"'
                    : byte == '\\' ? '\\'
                    : byte == '\b' ? 'b'
                    : byte == '\t' ? 't'
                    : byte == '\n' ? 'n'
                    : byte == '\f' ? 'f'
                    : byte == '\r' ? 'r'
                                   : '\0';
  if (name != '\0') {
    out.append('\\', name);
  } else {
    out.append("\\u00", kHexDigits[byte >> 4], kHexDigits[byte & 0xf]);
  }
}

// `text` from its first byte to escape on, and the closing quote.
[[gnu::noinline]] void write_escaped_rest(TextOutput out, std::string_view rest) {
  while (!rest.empty()) {
    write_escape(out, static_cast<unsigned char>(rest.front()));
    rest.remove_prefix(1);
    const std::size_t unescaped = first_to_escape(rest);
    out.append(rest.substr(0, unescaped));
    rest.remove_prefix(unescaped);
  }
  out.append('"');
}

}  // namespace

void TextOutput::grow_string(std::size_t extra) {
  std::string larger;
  larger.reserve(std::max(string_->capacity() * 2, string_->size() + extra));
  larger.append(*string_);
  OPENSSL_cleanse(string_->data(), string_->capacity());
  string_->swap(larger);
}

void write_string(TextOutput out, std::string_view text) {
  const std::size_t unescaped = first_to_escape(text);
  if (unescaped == text.size()) {
    out.append('"', text, '"');
    return;
  }
  out.append('"', text.substr(0, unescaped));
  write_escaped_rest(out, text.substr(unescaped));
}

void write_u64(TextOutput out, std::uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, end));
}

void write_i64(TextOutput out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, end));
}

namespace {

// The shortest digits come from std::to_chars in scientific form; they are
// laid out in plain notation for decimal exponents -5..15 and in scientific
// notation ("1e16", "1.5e-7") otherwise, always with a fraction or exponent
// so that the number reads back as a double.
void format_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  value = std::fabs(value);
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buffer[40];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // buffer holds d[.ddd]e(+|-)xx
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // 10^(point-1) <= value < 10^point
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

}  // namespace

void write_f64(TextOutput out, double value) {
  std::string text;
  format_f64(text, value);
  out.append(text);
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void Writer::u64(std::uint64_t value) {
  before_value();
  write_u64(out_, value);
}

void Writer::i64(std::int64_t value) {
  before_value();
  write_i64(out_, value);
}

void Writer::f64(double value) {
  before_value();
  write_f64(out_, value);
}

void Writer::number(const Number& number) {
  before_value();
  std::visit(
      [this](auto n) {
        using N = decltype(n);
        if constexpr (std::is_same_v<N, std::uint64_t>) {
          write_u64(out_, n);
        } else if constexpr (std::is_same_v<N, std::int64_t>) {
          write_i64(out_, n);
        } else {
          write_f64(out_, n);
        }
      },
      number);
}

void Writer::string(std::string_view text) {
  before_value();
  write_string(out_, text);
}

void Writer::set_aside_outer() {
  outermost_.push_back(outer_);
  outer_ = 0;
}

void Writer::take_back_outer() {
  outer_ = outermost_.back();
  outermost_.pop_back();
}

void Writer::escaped_key(std::string_view key) {
  if (depth_ == 0 || after_key_) misplaced_key();
  if (needs_comma_) out_.append(',');
  needs_comma_ = true;
  write_string(out_, key);
  out_.append(':');
  after_key_ = true;
}

void Writer::misplaced_key() { zq_unreachable::unreachable("json writer: misplaced key"); }

void Writer::unbalanced(const char* what) { zq_unreachable::unreachable(what); }

void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      null();
      return;
    case Kind::kBool:
      boolean(*value.as_bool());
      return;
    case Kind::kNumber:
      if (auto written = value.number_text()) {
        before_value();
        out_.append(*written);
      } else {
        number(*value.as_number());
      }
      return;
    case Kind::kString:
      if (auto written = value.string_as_written()) {
        before_value();
        out_.append('"', *written, '"');
      } else {
        string(*value.as_string());
      }
      return;
    case Kind::kArray:
      begin_array();
      for (const Value& element : *value.as_array()) this->value(element);
      end_array();
      return;
    case Kind::kObject:
      begin_object();
      for (const Member& member : *value.as_object()) {
        key(member.key);
        this->value(member.value);
      }
      end_object();
      return;
  }
}

std::string to_string(const Value& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

}  // namespace zq_json
