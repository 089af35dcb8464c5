#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/value.h"

namespace zq_json {

// Writes compact JSON (no whitespace) into a string it appends to. Commas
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
// infinities are written as null.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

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

  std::string& out_;
  // Per open container: whether the next element needs a comma first.
  std::vector<bool> needs_comma_;
  bool after_key_ = false;
};

// The compact text of `value`.
std::string to_string(const Value& value);

// Low-level pieces, appended to `out`.
void write_string(std::string& out, std::string_view text);  // with quotes
void write_f64(std::string& out, double value);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);

}  // namespace zq_json
