#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/value.h"

namespace zq_json {

// A string as the reader hands it over. `text` stays valid only until the
// next call on the reader. `had_escape` tells whether the JSON text held an
// escape sequence, i.e. whether `text` differs from the raw input.
struct StringToken {
  std::string_view text;
  bool had_escape = false;
};

// How a document read into a Value treats a key given twice in one object.
enum class DuplicateKeys : std::uint8_t {
  kReplace,  // the later value replaces the earlier one in its place
  kKeep,     // both members are kept in order (for record readers that must
             // refuse duplicates)
};

// A pull reader of one JSON value, over JSON text (TextReader) or over a
// value tree already read (ValueReader). Record readers are written once
// against this interface and work on both; the typed helpers of
// "foundation/json/read.h" are the usual way in.
//
// Every failure is an Error. A TextReader gives its errors the position
// " at line L column C"; a ValueReader gives none. After a failure the
// reader must not be used any more, except for locate() and the abandon_*
// calls on the way out.
//
// `expected` arguments name what the caller wanted, for the invalid-type
// message ("a string", "u32", "struct Item").
class Reader {
 public:
  virtual ~Reader() = default;

  // The kind of the next value, without consuming it. Fails on the end of
  // the input or on a character that cannot begin a value.
  virtual std::expected<Kind, Error> peek() = 0;

  // Scalars: each consumes the next value, or fails with the invalid-type
  // error when it is of another kind.
  virtual std::expected<void, Error> read_null(std::string_view expected) = 0;
  virtual std::expected<bool, Error> read_bool(std::string_view expected) = 0;
  virtual std::expected<Number, Error> read_number(std::string_view expected) = 0;
  virtual std::expected<StringToken, Error> read_string(std::string_view expected) = 0;

  // Consumes the next value if it is a scalar and returns the invalid-type
  // error for it (or the syntax error met while consuming it).
  virtual Error invalid_type(std::string_view expected) = 0;

  // Arrays: begin_array consumes "[" (or fails with the invalid-type error
  // for another kind, or on nesting too deep); next_element answers whether
  // another element follows, which the caller then reads; end_array
  // consumes "]" and fails if elements are left.
  virtual std::expected<void, Error> begin_array(std::string_view expected) = 0;
  virtual std::expected<bool, Error> next_element() = 0;
  virtual std::expected<void, Error> end_array() = 0;

  // Objects: begin_object consumes "{"; next_key gives the next key (whose
  // value the caller then reads or skips) or nothing at the end; end_object
  // consumes "}".
  virtual std::expected<void, Error> begin_object(std::string_view expected) = 0;
  virtual std::expected<std::optional<std::string_view>, Error> next_key() = 0;
  virtual std::expected<void, Error> end_object() = 0;

  // Consumes the next value, checking only that it is well-formed (no
  // nesting limit).
  virtual std::expected<void, Error> skip_value() = 0;
  // Consumes the next value into a value tree.
  virtual std::expected<Value, Error> read_value(DuplicateKeys duplicates) = 0;

  // Reads an enumeration without data: a string naming a variant, or an
  // object whose one key names it and whose value is null. Returns the index
  // of the name in `names`. An unknown name gives `fallback` when there is
  // one, else fails with the unknown-variant error.
  virtual std::expected<std::size_t, Error> read_unit_variant(
      std::span<const std::string_view> names, std::optional<std::size_t> fallback) = 0;

  // Gives an error that has no position the reader's current one (nothing
  // for a ValueReader). Use it for errors a field reader makes itself.
  virtual Error locate(Error error) = 0;
  // Leaving an array or object early with `error`: the TextReader first
  // steps over the closing bracket if that is what follows, then locates
  // the error, the way every record reader reports its failures.
  virtual Error abandon_array(Error error) = 0;
  virtual Error abandon_object(Error error) = 0;
};

// The index of `name` in `names`; else `fallback` when given, else the
// unknown-variant error (without position). For Reader implementations.
std::expected<std::size_t, Error> find_variant(std::span<const std::string_view> names,
                                               std::string_view name,
                                               std::optional<std::size_t> fallback);

}  // namespace zq_json
