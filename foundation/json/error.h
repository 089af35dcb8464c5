#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/opaque/opaque_string.h"

namespace zq_json {

// What kind of fault an error reports. The logging layer redacts data
// errors (their texts can quote the input) and input/output errors unless
// told otherwise; syntax and end-of-input errors quote nothing.
enum class Category : std::uint8_t {
  kData,    // a well-formed value that does not fit the record being read
  kSyntax,  // malformed text, trailing characters, nesting too deep
  kEof,     // the text ended inside a value
  kIo,      // the source or sink failed
};

// Where the reader stood: line counted from 1, column in bytes of that line.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// An error of the JSON reader or writer: one message, its category and,
// when it arose while reading text, the position.
//
// A message may quote the input ("invalid type: string \"...\"", "unknown
// variant `...`"), which can be a secret sent where another value belonged,
// so the message and every text made from it are held in wiping memory.
class Error {
 public:
  // Errors of text that is not JSON, with the reader's fixed messages.
  static Error syntax(std::string_view message, Position position);
  static Error eof(std::string_view message, Position position);
  // An error raised while turning a well-formed value into a record; the
  // reader that meets it adds the position (see Reader::locate).
  static Error custom(zq_opaque_types::OpaqueString message);
  static Error io(zq_opaque_types::OpaqueString message);

  // "invalid type: <found>, expected <expected>"; `found` is a description
  // as made by describe_* below (for example "integer `5`") or one of the
  // kDescribe* texts.
  static Error invalid_type(const zq_opaque_types::OpaqueString& found, std::string_view expected);
  // "invalid value: <found>, expected <expected>"
  static Error invalid_value(const zq_opaque_types::OpaqueString& found, std::string_view expected);
  // "invalid length <length>, expected <expected>"
  static Error invalid_length(std::size_t length, std::string_view expected);
  // "missing field `<key>`", "duplicate field `<key>`"
  static Error missing_field(std::string_view key);
  static Error duplicate_field(std::string_view key);
  // "unknown variant `<name>`, expected one of `a`, `b`, `c`" (or
  // "expected `a`", "expected `a` or `b`", ", there are no variants").
  static Error unknown_variant(std::string_view name, std::span<const std::string_view> variants);

  Category category() const { return category_; }
  bool is_data() const { return category_ == Category::kData; }
  // The message without position.
  std::string_view message() const { return message_.view(); }
  const std::optional<Position>& position() const { return position_; }

  // This error at `position`, unless it has a position already.
  Error located_at(Position position) const&;
  Error located_at(Position position) &&;

  // The message followed by " at line L column C" when it has a position.
  zq_opaque_types::OpaqueString to_string() const;
  // Error("<message with escapes>", line: L, column: C), 0 for an unknown
  // position: the form the logging layer shows when unredacted.
  zq_opaque_types::OpaqueString diagnostic() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Category category, zq_opaque_types::OpaqueString message, std::optional<Position> position)
      : category_(category), message_(std::move(message)), position_(position) {}

  Category category_;
  zq_opaque_types::OpaqueString message_;
  std::optional<Position> position_;
};

// Descriptions of a value found, as invalid-type and invalid-value messages
// quote them, in wiping memory (a string's holds its text).
zq_opaque_types::OpaqueString describe_bool(bool value);               // boolean `true`
zq_opaque_types::OpaqueString describe_unsigned(std::uint64_t value);  // integer `5`
zq_opaque_types::OpaqueString describe_signed(std::int64_t value);     // integer `-5`
zq_opaque_types::OpaqueString describe_float(double value);            // floating point `1.5`
zq_opaque_types::OpaqueString describe_string(std::string_view text);  // string "a\"b"
// Descriptions that quote nothing: arrays, which turn into a description
// as a text literal does.
inline constexpr char kDescribeNull[] = "null";
inline constexpr char kDescribeArray[] = "sequence";
inline constexpr char kDescribeObject[] = "map";

// Appends `text` in double quotes with quotes, backslashes and control
// characters escaped (\", \\, \t, \r, \n, \0, others as \u{1b}).
void append_quoted_with_escapes(zq_opaque_types::OpaqueString& out, std::string_view text);

}  // namespace zq_json
