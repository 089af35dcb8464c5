#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

// Where written text goes: appended to a std::string, or to an OpaqueString
// when the text may hold secrets. Either way, when the text outgrows its
// buffer, the old buffer is wiped before it is released, so no partial copy
// of what was written stays behind in freed memory. It refers to the text,
// which must outlive it.
class TextOutput {
 public:
  TextOutput(std::string& text) : string_(&text) {}                    // NOLINT(runtime/explicit)
  TextOutput(zq_opaque_types::OpaqueString& text) : opaque_(&text) {}  // NOLINT(runtime/explicit)

  void append(std::string_view text) {
    if (opaque_ != nullptr) {
      opaque_->append(text);
      return;
    }
    if (string_->capacity() - string_->size() < text.size()) grow_string(text.size());
    string_->append(text);
  }
  void push_back(char c) {
    if (opaque_ != nullptr) {
      opaque_->push_back(c);
      return;
    }
    if (string_->size() == string_->capacity()) grow_string(1);
    string_->push_back(c);
  }

 private:
  [[gnu::cold]] void grow_string(std::size_t extra);

  std::string* string_ = nullptr;
  zq_opaque_types::OpaqueString* opaque_ = nullptr;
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

  void begin_object();
  void key(std::string_view key);
  void end_object();
  void begin_array();
  void end_array();

 private:
  void before_value();

  TextOutput out_;
  // Per open container: whether the next element needs a comma first.
  std::vector<bool> needs_comma_;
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
