#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/plain_ascii.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

// The fast readers (of listing answers, of listed overviews, of dates, of
// an answer's data decoded in place) take only the texts the service
// writes, and hand anything else to the general reader of their format,
// which alone gives a refusal its words and position. Their words for what
// they take, here and nowhere else:
//
// - plain string: a JSON string of ASCII bytes from 0x20 on, without
//   escapes (so no '"' or '\' inside): its text is its value.
// - simple string: the same with one-character escapes (\" \\ \/ \b \f \n
//   \r \t; never \u), decoded as it is read.
// - plain integer: at most 18 digits, "-" before them or not, no leading
//   zero, no "-0".
// - common form: the shape in which the service writes a text (an answer,
//   an overview, a date), which the fast reader of that text spells out in
//   the words above.
//
// A cursor over JSON text that accepts only what these words name: every
// method fails (false or nothing) on anything else, and what it accepts
// the general reader reads alike.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool at_end() {
    skip_whitespace();
    return p_ == end_;
  }

  // The next non-whitespace byte is `c`; consumes it.
  bool accept(char c) {
    skip_whitespace();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // The next non-whitespace byte, not consumed; 0 at the end.
  char peek() {
    skip_whitespace();
    return p_ == end_ ? '\0' : *p_;
  }

  // A plain string.
  std::optional<std::string_view> plain_string() {
    if (!accept('"')) return std::nullopt;
    const char* begin = p_;
    p_ = plain_ascii::skip_plain_ascii_words(p_, end_);
    for (; p_ != end_; ++p_) {
      const auto byte = static_cast<unsigned char>(*p_);
      if (byte == '"') {
        std::string_view text(begin, static_cast<std::size_t>(p_ - begin));
        ++p_;
        return text;
      }
      if (byte < 0x20 || byte >= 0x80 || byte == '\\') return std::nullopt;
    }
    return std::nullopt;
  }

  // A simple string, decoded into `out` (replacing what it held). The text
  // may be a secret: `out` wipes it.
  bool simple_string(zq_opaque_types::OpaqueString& out) {
    out.clear();
    if (!accept('"')) return false;
    for (;;) {
      const char* begin = p_;
      p_ = plain_ascii::skip_plain_ascii_words(p_, end_);
      while (p_ != end_ && is_plain_byte(static_cast<unsigned char>(*p_))) ++p_;
      out.append(std::string_view(begin, static_cast<std::size_t>(p_ - begin)));
      if (p_ == end_) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      if (*p_ != '\\' || end_ - p_ < 2) return false;
      const char escaped = unescaped(p_[1]);
      if (escaped == '\0') return false;
      out.push_back(escaped);
      p_ += 2;
    }
  }

  // Steps over a string that simple_string() accepts without decoding it
  // anywhere: the text between its quotes as written, escapes undecoded (a
  // text that holds none is the string's text).
  std::optional<std::string_view> skip_simple_string() {
    if (!accept('"')) return std::nullopt;
    const char* begin = p_;
    for (;;) {
      p_ = plain_ascii::skip_plain_ascii_words(p_, end_);
      while (p_ != end_ && is_plain_byte(static_cast<unsigned char>(*p_))) ++p_;
      if (p_ == end_) return std::nullopt;
      if (*p_ == '"') {
        std::string_view text(begin, static_cast<std::size_t>(p_ - begin));
        ++p_;
        return text;
      }
      if (*p_ != '\\' || end_ - p_ < 2 || unescaped(p_[1]) == '\0') return std::nullopt;
      p_ += 2;
    }
  }

  // An object key and its colon.
  std::optional<std::string_view> key() {
    auto text = plain_string();
    if (!text || !accept(':')) return std::nullopt;
    return text;
  }

  // A plain integer.
  bool plain_integer(std::int64_t& out) {
    skip_whitespace();
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    const char* begin = p_;
    std::int64_t value = 0;
    auto is_digit = [this] { return p_ != end_ && *p_ >= '0' && *p_ <= '9'; };
    while (is_digit() && p_ - begin < 18) {
      value = value * 10 + (*p_ - '0');
      ++p_;
    }
    const auto digits = p_ - begin;
    if (digits == 0 || is_digit() || (*begin == '0' && (digits > 1 || negative))) return false;
    out = negative ? -value : value;
    return true;
  }

  bool literal(std::string_view word) {
    skip_whitespace();
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // A plain string, or null (nullopt in `out`).
  bool plain_string_or_null(std::optional<std::string_view>& out) {
    if (peek() == 'n') {
      out.reset();
      return literal("null");
    }
    out = plain_string();
    return out.has_value();
  }

 private:
  static bool is_plain_byte(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
  }

  // The character a one-character escape stands for; 0 for any other.
  static char unescaped(char c) {
    switch (c) {
      case '"':
      case '\\':
      case '/':
        return c;
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return '\0';
    }
  }

  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  const char* p_;
  const char* end_;
};

}  // namespace zq_json
