#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

// What TextOutput::append takes: a character or a text.
template <typename T>
concept OutputPiece = std::is_same_v<T, char> || std::is_convertible_v<const T&, std::string_view>;

// A key that is not a text literal (see LiteralKey).
template <typename T>
concept KeyText = std::is_convertible_v<const T&, std::string_view> && !std::is_array_v<T>;

// Where written text goes: appended to a std::string, or to an OpaqueString
// when the text may hold secrets. Either way, when the text outgrows its
// buffer, the old buffer is wiped before it is released, so no partial copy
// of what was written stays behind in freed memory. It refers to the text,
// which must outlive it.
class TextOutput {
 public:
  TextOutput(std::string& text) : string_(&text) {}                    // NOLINT(runtime/explicit)
  TextOutput(zq_opaque_types::OpaqueString& text) : opaque_(&text) {}  // NOLINT(runtime/explicit)

  // Appends the pieces (texts, and characters given as `char`) one after
  // another, with one check for room.
  template <OutputPiece... Pieces>
  [[gnu::always_inline]] void append(const Pieces&... pieces) {
    append_pieces(piece(pieces)...);
  }

 private:
  static char piece(char c) { return c; }
  template <typename Text>
  static std::string_view piece(const Text& text) {
    return std::string_view(text);
  }
  template <typename... Pieces>
  [[gnu::always_inline]] void append_pieces(Pieces... pieces) {
    if (opaque_ != nullptr) {
      opaque_->append_all(pieces...);
      return;
    }
    const std::size_t total = (piece_size(pieces) + ...);
    if (string_->capacity() - string_->size() < total) grow_string(total);
    (string_->append(piece_text(pieces)), ...);
  }
  static std::size_t piece_size(std::string_view text) { return text.size(); }
  static std::size_t piece_size(char) { return 1; }
  static std::string_view piece_text(std::string_view text) { return text; }
  static std::string_view piece_text(const char& c) { return std::string_view(&c, 1); }
  [[gnu::cold]] void grow_string(std::size_t extra);

  std::string* string_ = nullptr;
  zq_opaque_types::OpaqueString* opaque_ = nullptr;
};

// A key that is written as it is: a text literal whose bytes need no escape
// in a JSON string, which is checked when the program is compiled.
class LiteralKey {
 public:
  template <std::size_t N>
  consteval LiteralKey(const char (&text)[N])  // NOLINT(google-explicit-constructor)
      : text_(text, N - 1) {
    if (text[N - 1] != '\0') not_a_text_literal();
    for (std::size_t i = 0; i + 1 < N; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte < 0x20 || byte == '"' || byte == '\\') key_needs_an_escape();
    }
  }
  std::string_view text() const { return text_; }

 private:
  // Not constant expressions: reaching either fails the compilation.
  static void not_a_text_literal() {}
  static void key_needs_an_escape() {}

  std::string_view text_;
};

// Writes compact JSON (no whitespace) into a text it appends to. Commas
// and colons are placed by the writer; the caller keeps the nesting
// balanced (a key before every value inside an object, none elsewhere);
// a misplaced key or an unbalanced end is a broken invariant.
// Writing cannot fail.
//
// Strings are written as UTF-8 with escapes only for the quotation mark,
// the reverse solidus and U+0000..U+001F (\b \t \n \f \r by name, the
// others as \u00xx with lower-case hex digits). Doubles are written in
// their shortest form that reads back to the same double, always with a
// fraction or an exponent ("1.0", "0.1", "1e16", "1.5e-7"); NaN and the
// infinities are written as null. A number of a value tree that was read
// from text is written as it was read ("1E+2", "-0", 30-digit integers), and
// so is a string that kept its text as written (one that held a lone
// surrogate escape).
class Writer {
 public:
  explicit Writer(TextOutput out) : out_(out) {}

  void null();
  void boolean(bool value);
  void u64(std::uint64_t value);
  void i64(std::int64_t value);
  void f64(double value);
  void number(const Number& number);
  void string(std::string_view text);
  void value(const Value& value);

  void begin_object() { open('{'); }
  // A key that is a text literal is written as it is (see LiteralKey); any
  // other is escaped as a string is.
  [[gnu::always_inline]] void key(LiteralKey key) {
    if (depth_ == 0 || after_key_) misplaced_key();
    if (needs_comma_) {
      out_.append(',', '"', key.text(), '"', ':');
    } else {
      out_.append('"', key.text(), '"', ':');
    }
    needs_comma_ = true;
    after_key_ = true;
  }
  template <KeyText Text>
  void key(const Text& key) {
    escaped_key(std::string_view(key));
  }
  void end_object() {
    if (depth_ == 0 || after_key_) unbalanced("json writer: unbalanced object");
    close('}');
  }
  void begin_array() { open('['); }
  void end_array() {
    if (depth_ == 0) unbalanced("json writer: unbalanced array");
    close(']');
  }

 private:
  // Puts the comma before a value, where one is due.
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (needs_comma_) out_.append(',');
    needs_comma_ = depth_ != 0;
  }
  void open(char bracket) {
    if (after_key_) {
      after_key_ = false;
      out_.append(bracket);
    } else if (needs_comma_) {
      out_.append(',', bracket);
    } else {
      out_.append(bracket);
      needs_comma_ = depth_ != 0;
    }
    if (depth_ % 64 == 0 && depth_ != 0) set_aside_outer();
    outer_ = outer_ << 1 | (needs_comma_ ? 1 : 0);
    ++depth_;
    needs_comma_ = false;
  }
  void close(char bracket) {
    --depth_;
    needs_comma_ = (outer_ & 1) != 0;
    outer_ >>= 1;
    if (depth_ % 64 == 0 && depth_ != 0) take_back_outer();
    out_.append(bracket);
  }
  void set_aside_outer();
  void take_back_outer();
  void escaped_key(std::string_view key);
  [[noreturn]] static void misplaced_key();
  [[noreturn]] static void unbalanced(const char* what);

  TextOutput out_;
  // Containers open.
  std::size_t depth_ = 0;
  // Whether the next element of the innermost open container needs a comma
  // first.
  bool needs_comma_ = false;
  // The same for the enclosing containers, the innermost in the lowest bit:
  // those of up to 64 of them in `outer_`, and of the ones further out in
  // whole words of 64 in `outermost_`.
  std::uint64_t outer_ = 0;
  std::vector<std::uint64_t> outermost_;
  bool after_key_ = false;
};

// The compact text of `value`.
std::string to_string(const Value& value);

// Low-level pieces, appended to `out`.
void write_string(TextOutput out, std::string_view text);  // with quotes
void write_f64(TextOutput out, double value);
void write_u64(TextOutput out, std::uint64_t value);
void write_i64(TextOutput out, std::int64_t value);

}  // namespace zq_json
