#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/json/arena.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

// What a reader does with a \u escape of a lone surrogate (one that is not
// the first or second half of a pair), which stands for no character.
enum class LoneSurrogates : std::uint8_t {
  kRefuse,  // "lone leading surrogate in hex escape"
  // In string values read into a value tree: U+FFFD stands in its place and
  // the string keeps its text as written (see String). Keys, and strings
  // read on their own, still refuse it: they could not be written back.
  kKeepInTree,
};

// Reads JSON text. The text must stay alive and unchanged while the reader
// is in use; strings handed out may point into it.
//
// The text must be UTF-8: a string holding bytes that are not is refused
// with "invalid unicode code point", and any other stray byte is a syntax
// error; nothing beyond the end of the text is read. Arrays and objects may
// nest 127 deep (a skipped value has no limit).
class TextReader final : public Reader {
 public:
  explicit TextReader(std::string_view text, LoneSurrogates lone = LoneSurrogates::kRefuse)
      : text_(text), keep_lone_surrogates_(lone == LoneSurrogates::kKeepInTree) {}
  explicit TextReader(std::span<const std::uint8_t> bytes)
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

  // After the one value: only whitespace may follow, else "trailing
  // characters".
  std::expected<void, Error> finish();

  // The position of the byte the reader would look at next.
  Position current_position() const;

  // Reads the string value that comes next by `decode`, which decodes it
  // within the text itself (the caller's own buffer, which it may change):
  // `decode(start)` is given the index of the byte after the opening quote
  // and gives the index just past the closing quote of a string it has
  // read and checked (no escape, no line break: each byte counts as one
  // column), or nothing, the text from the opening quote on being then as
  // it was. Either way the text before the quote may have changed: the
  // reader never looks at it again (positions count from the quote on).
  // True when `decode` read the string; false when the next value is not a
  // string or `decode` gave nothing, the reader standing where it did.
  template <typename Decode>
  std::expected<bool, Error> read_string_in_place(Decode&& decode) {
    auto kind = peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind != Kind::kString) return false;
    anchor_position();
    const std::optional<std::size_t> end = decode(pos_ + 1);
    if (!end) return false;
    step_over(*end);
    return true;
  }

  std::expected<Kind, Error> peek() override;
  std::expected<void, Error> read_null(std::string_view expected) override;
  std::expected<bool, Error> read_bool(std::string_view expected) override;
  std::expected<Number, Error> read_number(std::string_view expected) override;
  std::expected<StringToken, Error> read_string(std::string_view expected) override;
  Error invalid_type(std::string_view expected) override;
  std::expected<void, Error> begin_array(std::string_view expected) override;
  std::expected<bool, Error> next_element() override;
  std::expected<void, Error> end_array() override;
  std::expected<void, Error> begin_object(std::string_view expected) override;
  std::expected<std::optional<std::string_view>, Error> next_key() override;
  std::expected<void, Error> end_object() override;
  std::expected<void, Error> skip_value() override;
  std::expected<Value, Error> read_value(DuplicateKeys duplicates) override;
  std::expected<std::size_t, Error> read_unit_variant(std::span<const std::string_view> names,
                                                      std::optional<std::size_t> fallback) override;
  Error locate(Error error) override;
  Error abandon_array(Error error) override;
  Error abandon_object(Error error) override;

 private:
  enum class NumberMode : std::uint8_t { kParse, kSkip };

  // Fixes the line and column where the reader stands, so that positions
  // no longer look at the text before it, which may then change.
  void anchor_position();
  // Goes on at `offset` (at or after where the reader stands, which must
  // be where it was anchored) without reading the text between, which must
  // hold no line break, each byte counting as one column.
  void step_over(std::size_t offset);

  // Position helpers: `error` at the current index, `peek_error` at the
  // byte after it (capped at the end of the text).
  Position position_of(std::size_t index) const;
  Error error(Category category, std::string_view message) const;
  Error peek_error(Category category, std::string_view message) const;

  bool skip_whitespace();  // false at the end of the text
  std::expected<void, Error> colon_if_pending();
  std::expected<void, Error> expect_literal(std::string_view rest);
  std::expected<void, Error> enter();
  // Peeks at the next value and fails with the invalid-type error unless it
  // is of `kind`.
  std::expected<void, Error> expect_kind(Kind kind, std::string_view expected);
  std::expected<void, Error> begin_container(Kind kind, std::string_view expected);
  void leave() { ++remaining_depth_; }
  // Steps over string bytes that stand for themselves (printable ASCII but
  // '"' and '\\', and well-formed UTF-8 characters), up to the first other
  // byte or the end of the text.
  std::expected<void, Error> skip_unescaped_characters();
  // After the opening quote. With `lone_surrogates` set, a lone surrogate
  // escape becomes U+FFFD and sets `lone_surrogate_met_`; else it fails.
  std::expected<StringToken, Error> scan_string(bool lone_surrogates = false);
  std::expected<void, Error> skip_string();  // after the opening quote
  std::expected<void, Error> scan_escape(zq_opaque_types::OpaqueString* out, bool lone_surrogates);
  std::expected<void, Error> scan_surrogate_pair(std::uint16_t first,
                                                 zq_opaque_types::OpaqueString& out,
                                                 bool lone_surrogates);
  std::expected<std::uint16_t, Error> scan_hex4();
  // Whether a well-formed escape of a low surrogate starts at `pos_`.
  bool low_surrogate_escape_next() const;
  std::expected<Number, Error> scan_number(NumberMode mode);
  std::expected<Number, Error> convert_number(std::size_t start, bool is_integer) const;
  // Strings and containers are carved from `arena`; the elements and
  // members of open containers wait on the stacks below until their
  // container ends, which then takes exactly the room they need.
  std::expected<Value, Error> parse_value(DuplicateKeys duplicates, Arena& arena);
  std::expected<bool, Error> has_next_element(bool& first);
  std::expected<bool, Error> has_next_key(bool& first);
  std::expected<void, Error> end_sequence();
  std::expected<void, Error> end_map();

  std::string_view text_;
  std::size_t pos_ = 0;
  // Positions are counted from the anchor: its index in the text, its
  // line, and the index where that line starts (which may lie before the
  // anchor in text no longer looked at).
  std::size_t anchor_ = 0;
  std::size_t anchor_line_ = 1;
  std::size_t anchor_line_start_ = 0;
  static constexpr int kDepthLimit = 128;
  int remaining_depth_ = kDepthLimit;
  bool colon_pending_ = false;
  bool first_in_container_ = false;
  bool keep_lone_surrogates_ = false;
  bool lone_surrogate_met_ = false;
  // Unescaped strings. A string read may be a secret, so the buffer is
  // wiped whenever it is cleared, grows or is released.
  zq_opaque_types::OpaqueString scratch_;
  // Elements and members of the containers being read (a tree may hold
  // secrets, so these are wiped when they grow or are released).
  zq_opaque_types::WipingVector<Value> pending_elements_;
  zq_opaque_types::WipingVector<Member> pending_members_;
};

}  // namespace zq_json
