/*
 * Reads JSON text front to back through one cursor, pos_, checking the grammar as it goes and
 * reporting errors by line and column. A caller walks the text step by step, skips a value, or has
 * read_value build a tree. After next_key the colon is still unread, and the call that takes the
 * value consumes it through colon_if_pending. Strings without escapes come back as views into the
 * text, others as views into scratch_, which a later escaped string overwrites. Opening a
 * container spends one unit of remaining_depth_, except in skip_value, which keeps its own stack.
 */
#include "foundation/json/text_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "foundation/json/plain_ascii.h"
#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_json {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kNumberOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// What stands for a lone surrogate escape where one is allowed.
constexpr char32_t kReplacementCharacter = 0xfffd;

// Bytes a string may hold as they are: printable ASCII but '"' and '\'.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> table{};
  // Bytes from 0x80 up stay false, so that the string scanner stops at them and checks them as
  // UTF-8; 0x7f counts as plain.
  for (int b = 0x20; b < 0x80; ++b) table[b] = b != '"' && b != '\\';
  return table;
}();

constexpr std::array<bool, 256> kWhitespace = [] {
  std::array<bool, 256> table{};
  table[' '] = table['\n'] = table['\t'] = table['\r'] = true;
  return table;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal number text that std::from_chars found out of range is
// too large (rather than too small) for a double: its leading significant
// digit stands at a power of ten of at least 0.
bool magnitude_at_least_one(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long lead_power = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  long long integer_digits = 0;
  long long zeros_after_point = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    const char c = number[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) {
      if (seen_nonzero || c != '0') {
        seen_nonzero = true;
        ++integer_digits;
      }
    } else if (!seen_nonzero) {
      if (c == '0') {
        ++zeros_after_point;
      } else {
        seen_nonzero = true;
      }
    }
  }
  // `123.4` has three integer digits, so its lead stands at power 2. `0.004` has two zeros after
  // the point, so its lead stands at -3. With an exponent, `0.004e5` comes to -3 + 5 = 2, at least
  // one, while `0.004e2` comes to -1, below one.
  lead_power = integer_digits > 0 ? integer_digits - 1 : -(zeros_after_point + 1);
  long long exponent = 0;
  if (i < number.size()) {
    ++i;
    bool negative = false;
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // Capped at each digit, so a very long exponent can't overflow: the largest step is ten
      // times the cap plus nine, well within long long.
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  return lead_power + exponent >= 0;
}

}  // namespace

// ---- Positions and errors

Position TextReader::position_of(std::size_t index) const {
  // Errors arise where the reader stands, never before its anchor.
  index = std::max(index, anchor_);
  // Only the text since the anchor is searched. The column is the number of bytes before index on
  // its line: for `[1,`, a newline, a space and `x`, with index 6 just past the `x`, the last
  // newline is at 3 and the column is 6 - 4 = 2.
  const std::string_view since_anchor = text_.substr(anchor_, index - anchor_);
  const std::size_t last_newline = since_anchor.rfind('\n');
  if (last_newline == std::string_view::npos) {
    return Position{anchor_line_, index - anchor_line_start_};
  }
  const auto lines = static_cast<std::size_t>(
      std::count(since_anchor.begin(),
                 since_anchor.begin() + static_cast<std::ptrdiff_t>(last_newline + 1), '\n'));
  return Position{anchor_line_ + lines, index - (anchor_ + last_newline + 1)};
}

// Spares later positions a scan of what lies before pos_. The old anchor must still be in place
// when position_of runs, and the line start is worked back from the column because it may lie
// before the new anchor.
void TextReader::anchor_position() {
  const Position here = position_of(pos_);
  anchor_ = pos_;
  anchor_line_ = here.line;
  anchor_line_start_ = pos_ - here.column;
}

void TextReader::step_over(std::size_t offset) {
  // The anchor must stand at pos_ already, and offset may go neither back nor past the end. The
  // bytes between aren't looked at, so the caller has to know that they hold no newline.
  if (anchor_ != pos_ || offset < pos_ || offset > text_.size()) {
    zq_unreachable::unreachable("json text stepped over from where the reader was not anchored");
  }
  // No line break between: the line and where it starts stay.
  pos_ = offset;
  anchor_ = offset;
}

Position TextReader::current_position() const {
  return position_of(std::min(text_.size(), pos_ + 1));
}

Error TextReader::error(Category category, std::string_view message) const {
  // For a byte already taken, with pos_ just past it. peek_error serves a byte still unread and
  // adds one, so both give the same column for the same culprit; choosing the wrong one shifts the
  // column by one.
  const Position where = position_of(pos_);
  return category == Category::kEof ? Error::eof(message, where) : Error::syntax(message, where);
}

Error TextReader::peek_error(Category category, std::string_view message) const {
  const Position where = position_of(std::min(text_.size(), pos_ + 1));
  return category == Category::kEof ? Error::eof(message, where) : Error::syntax(message, where);
}

Error TextReader::locate(Error error) { return std::move(error).located_at(position_of(pos_)); }

// ---- Small steps

bool TextReader::skip_whitespace() {
  while (pos_ < text_.size() && kWhitespace[static_cast<unsigned char>(text_[pos_])]) ++pos_;
  // True promises a byte at pos_, and callers index text_[pos_] on the strength of it without a
  // further bounds check.
  return pos_ < text_.size();
}

std::expected<void, Error> TextReader::colon_if_pending() {
  if (!colon_pending_) return {};
  // Cleared before the checks, so the colon is demanded once: after peek has taken it, a read that
  // peeks again or falls into invalid_type finds nothing pending.
  colon_pending_ = false;
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofObject));
  if (text_[pos_] != ':') return std::unexpected(peek_error(Category::kSyntax, kExpectedColon));
  ++pos_;
  return {};
}

// The caller has taken the first letter already. A wrong letter is taken before it is compared, so
// the error's column counts it. What follows the word isn't looked at: the `x` of `nullx` is left
// for the next step to reject.
std::expected<void, Error> TextReader::expect_literal(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ == text_.size()) return std::unexpected(error(Category::kEof, kEofValue));
    if (text_[pos_++] != expected) return std::unexpected(error(Category::kSyntax, kExpectedIdent));
  }
  return {};
}

std::expected<void, Error> TextReader::enter() {
  // Taken down before the test, so the last unit can't be used: with 3 left, two more containers
  // open and the third fails. A success has to be matched by leave() when the container closes.
  if (--remaining_depth_ == 0) {
    return std::unexpected(peek_error(Category::kSyntax, kRecursionLimit));
  }
  return {};
}

std::expected<void, Error> TextReader::finish() {
  if (skip_whitespace()) return std::unexpected(peek_error(Category::kSyntax, kTrailingCharacters));
  return {};
}

// ---- Strings

std::expected<std::uint16_t, Error> TextReader::scan_hex4() {
  // With under four bytes left this is an early end, whatever those bytes are, and pos_ moves to
  // the end so that the position says so.
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return std::unexpected(error(Category::kEof, kEofString));
  }
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(text_[pos_++]);
    if (digit < 0) return std::unexpected(error(Category::kSyntax, kInvalidEscape));
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

bool TextReader::low_surrogate_escape_next() const {
  // Looks without moving pos_. A malformed escape counts as no low half, so it is left for
  // scan_escape to report.
  if (text_.size() - pos_ < 6 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') return false;
  int value = 0;
  for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i) {
    const int digit = hex_value(text_[i]);
    if (digit < 0) return false;
    value = value * 16 + digit;
  }
  return value >= 0xdc00 && value <= 0xdfff;
}

// After the escape of the high surrogate `first`: the escape of its low
// half must follow, unless a lone one is allowed.
std::expected<void, Error> TextReader::scan_surrogate_pair(std::uint16_t first,
                                                           zq_opaque_types::OpaqueString& out,
                                                           bool lone_surrogates) {
  if (lone_surrogates && !low_surrogate_escape_next()) {
    zq_utf8::append(out, kReplacementCharacter);
    lone_surrogate_met_ = true;
    return {};
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ == text_.size()) return std::unexpected(error(Category::kEof, kEofString));
    if (text_[pos_++] != expected) {
      return std::unexpected(error(Category::kSyntax, kEndOfHexEscape));
    }
  }
  auto second = scan_hex4();
  if (!second) return std::unexpected(std::move(second.error()));
  if (*second < 0xdc00 || *second > 0xdfff) {
    return std::unexpected(error(Category::kSyntax, kLoneSurrogate));
  }
  zq_utf8::append(out, 0x10000 + ((static_cast<char32_t>(first) - 0xd800) << 10) +
                           (static_cast<char32_t>(*second) - 0xdc00));
  return {};
}

// After the backslash. With `out` the escape is decoded into it and \u
// escapes must form valid characters (or, with `lone_surrogates`, U+FFFD
// stands for a lone surrogate); without, it is only checked for form.
std::expected<void, Error> TextReader::scan_escape(zq_opaque_types::OpaqueString* out,
                                                   bool lone_surrogates) {
  if (pos_ == text_.size()) return std::unexpected(error(Category::kEof, kEofString));
  const char c = text_[pos_++];
  char decoded;
  switch (c) {
    case '"':
      decoded = '"';
      break;
    case '\\':
      decoded = '\\';
      break;
    case '/':
      decoded = '/';
      break;
    case 'b':
      decoded = '\b';
      break;
    case 'f':
      decoded = '\f';
      break;
    case 'n':
      decoded = '\n';
      break;
    case 'r':
      decoded = '\r';
      break;
    case 't':
      decoded = '\t';
      break;
    case 'u': {
      auto first = scan_hex4();
      if (!first) return std::unexpected(std::move(first.error()));
      if (out == nullptr) return {};
      if (*first >= 0xd800 && *first <= 0xdbff) {
        return scan_surrogate_pair(*first, *out, lone_surrogates);
      }
      // A low half that belongs to a pair is taken by scan_surrogate_pair, so one met here has no
      // high half before it.
      if (*first >= 0xdc00 && *first <= 0xdfff) {
        if (!lone_surrogates) return std::unexpected(error(Category::kSyntax, kLoneSurrogate));
        zq_utf8::append(*out, kReplacementCharacter);
        lone_surrogate_met_ = true;
        return {};
      }
      zq_utf8::append(*out, *first);
      return {};
    }
    default:
      return std::unexpected(error(Category::kSyntax, kInvalidEscape));
  }
  if (out != nullptr) out->push_back(decoded);
  return {};
}

std::expected<void, Error> TextReader::skip_unescaped_characters() {
  // Each round passes a run of plain ASCII, by words and then by bytes, and at most one longer
  // character. It ends at a quote, a backslash, a control character or the end of the text, which
  // the caller has to tell apart.
  for (;;) {
    const char* const start = text_.data() + pos_;
    const char* p = start;
    const char* const end = text_.data() + text_.size();
    p = plain_ascii::skip_plain_ascii_words(p, end);
    // The word that stopped the loop (or the last few bytes) holds the
    // next byte that is not plain ASCII.
    while (p != end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
    pos_ += static_cast<std::size_t>(p - start);
    if (p == end || static_cast<unsigned char>(*p) < 0x80) return {};
    const std::size_t length = zq_utf8::character_length(text_, pos_);
    if (length == 0) return std::unexpected(peek_error(Category::kSyntax, kInvalidCodePoint));
    pos_ += length;
  }
}

// Starts after the opening quote and ends after the closing one. Unescaped stretches are copied in
// runs: for `a\nb` the run `a`, the decoded newline and the run `b` go into scratch_. Without
// escapes nothing is copied and the token points into text_, so it lasts as long as the text does.
std::expected<StringToken, Error> TextReader::scan_string(bool lone_surrogates) {
  bool had_escape = false;
  std::size_t run_start = pos_;
  for (;;) {
    if (auto skipped = skip_unescaped_characters(); !skipped) {
      return std::unexpected(std::move(skipped.error()));
    }
    if (pos_ == text_.size()) return std::unexpected(error(Category::kEof, kEofString));
    const char c = text_[pos_];
    if (c == '"') {
      const std::string_view run = text_.substr(run_start, pos_ - run_start);
      ++pos_;
      if (!had_escape) return StringToken{run, false};
      scratch_.append(run);
      return StringToken{scratch_.view(), true};
    }
    if (c == '\\') {
      // Cleared at the first escape only, since later ones add to the same string. This also ends
      // the life of an earlier token that points into scratch_, so a caller that keeps one has to
      // copy it first.
      if (!had_escape) scratch_.clear();
      had_escape = true;
      scratch_.append(text_.substr(run_start, pos_ - run_start));
      ++pos_;
      if (auto escaped = scan_escape(&scratch_, lone_surrogates); !escaped) {
        return std::unexpected(std::move(escaped.error()));
      }
      run_start = pos_;
      continue;
    }
    // Non-ASCII characters are already behind, so what is left is a byte below 0x20. It is taken
    // first so that the column counts it.
    ++pos_;
    return std::unexpected(error(Category::kSyntax, kControlCharacter));
  }
}

std::expected<void, Error> TextReader::skip_string() {
  for (;;) {
    if (auto skipped = skip_unescaped_characters(); !skipped) return skipped;
    if (pos_ == text_.size()) return std::unexpected(error(Category::kEof, kEofString));
    const char c = text_[pos_++];
    if (c == '"') return {};
    if (c != '\\') return std::unexpected(error(Category::kSyntax, kControlCharacter));
    if (auto escaped = scan_escape(nullptr, false); !escaped) return escaped;
  }
}

// ---- Numbers

// At a '-' or digit. In kParse mode the number is converted; in kSkip mode
// it is only checked for form, and a number cut off by the end of the text
// counts as invalid rather than as an early end.
std::expected<Number, Error> TextReader::scan_number(NumberMode mode) {
  const std::size_t start = pos_;
  const auto early_end = [&](bool peek) {
    if (mode == NumberMode::kSkip) {
      return peek ? peek_error(Category::kSyntax, kInvalidNumber)
                  : error(Category::kSyntax, kInvalidNumber);
    }
    return peek ? peek_error(Category::kEof, kEofValue) : error(Category::kEof, kEofValue);
  };
  const auto digit_next = [&] { return pos_ < text_.size() && is_digit(text_[pos_]); };

  if (text_[pos_] == '-') ++pos_;
  if (pos_ == text_.size()) return std::unexpected(early_end(false));
  const char first = text_[pos_++];
  // A leading zero stands alone: `0`, `0.5` and `0e1` go on, while `01` is refused at the `1`.
  if (first == '0') {
    if (digit_next()) return std::unexpected(peek_error(Category::kSyntax, kInvalidNumber));
  } else if (is_digit(first)) {
    while (digit_next()) ++pos_;
  } else {
    return std::unexpected(error(Category::kSyntax, kInvalidNumber));
  }
  bool is_integer = true;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_integer = false;
    ++pos_;
    if (!digit_next()) {
      if (pos_ == text_.size()) return std::unexpected(early_end(true));
      return std::unexpected(peek_error(Category::kSyntax, kInvalidNumber));
    }
    while (digit_next()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_integer = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ == text_.size()) return std::unexpected(early_end(false));
    if (!is_digit(text_[pos_++])) return std::unexpected(error(Category::kSyntax, kInvalidNumber));
    while (digit_next()) ++pos_;
  }
  if (mode == NumberMode::kSkip) return Number{};
  return convert_number(start, is_integer);
}

std::expected<Number, Error> TextReader::convert_number(std::size_t start, bool is_integer) const {
  const std::string_view text = text_.substr(start, pos_ - start);
  const bool negative = text.front() == '-';
  // Integers that fit stay exact: up to 2^64 - 1 without a sign, down to -2^63 with one. Larger
  // ones fall through and are read as a double, so 18446744073709551616 becomes the double 2^64
  // rather than an error.
  if (is_integer) {
    std::uint64_t magnitude = 0;
    const std::string_view digits = text.substr(negative ? 1 : 0);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc()) {
      if (!negative) return Number(magnitude);
      // An integer has no negative zero, so `-0` becomes a double to keep its sign.
      if (magnitude == 0) return Number(-0.0);
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      // Negated in unsigned arithmetic, where it wraps rather than overflows: for `-5`, 0 - 5 is
      // 2^64 - 5, which converts to -5. A magnitude of 2^63 yields the smallest int64_t, whose
      // positive counterpart wouldn't fit.
      if (magnitude <= kMinMagnitude) return Number(static_cast<std::int64_t>(0 - magnitude));
    }
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // std::from_chars gives the same code for too large and too small. `1e400` has its lead at power
  // 400 and is an error; `1e-400` has it at -400 and becomes a zero with its sign kept.
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_at_least_one(text)) {
      return std::unexpected(error(Category::kSyntax, kNumberOutOfRange));
    }
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::unexpected(error(Category::kSyntax, kInvalidNumber));
  }
  return Number(value);
}

// ---- Values

std::expected<Kind, Error> TextReader::peek() {
  // Judges by the first byte alone and leaves it unread, so `nope` counts as null here and fails
  // once read_null checks the letters.
  if (auto colon = colon_if_pending(); !colon) return std::unexpected(std::move(colon.error()));
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
  switch (text_[pos_]) {
    case 'n':
      return Kind::kNull;
    case 't':
    case 'f':
      return Kind::kBool;
    case '"':
      return Kind::kString;
    case '[':
      return Kind::kArray;
    case '{':
      return Kind::kObject;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::kNumber;
      return std::unexpected(peek_error(Category::kSyntax, kExpectedValue));
  }
}

std::expected<void, Error> TextReader::expect_kind(Kind kind, std::string_view expected) {
  auto found = peek();
  if (!found) return std::unexpected(std::move(found.error()));
  if (*found != kind) return std::unexpected(invalid_type(expected));
  return {};
}

// Builds the error for a value of the wrong kind. A scalar is read through so that the message can
// describe it, and a malformed one such as `tru` yields its own syntax error instead. An array or
// object is named by its bracket, which stays unread, so the position is just before it.
Error TextReader::invalid_type(std::string_view expected) {
  if (auto colon = colon_if_pending(); !colon) return std::move(colon.error());
  if (!skip_whitespace()) return peek_error(Category::kEof, kEofValue);
  zq_opaque_types::OpaqueString found;
  const char c = text_[pos_];
  if (c == 'n') {
    ++pos_;
    if (auto ok = expect_literal("ull"); !ok) return std::move(ok.error());
    found = kDescribeNull;
  } else if (c == 't' || c == 'f') {
    ++pos_;
    if (auto ok = expect_literal(c == 't' ? "rue" : "alse"); !ok) return std::move(ok.error());
    found = describe_bool(c == 't');
  } else if (c == '-' || is_digit(c)) {
    auto number = scan_number(NumberMode::kParse);
    if (!number) return std::move(number.error());
    found = describe(*number);
  } else if (c == '"') {
    ++pos_;
    auto text = scan_string();
    if (!text) return std::move(text.error());
    found = describe_string(text->text);
  } else if (c == '[') {
    found = kDescribeArray;
  } else if (c == '{') {
    found = kDescribeObject;
  } else {
    return peek_error(Category::kSyntax, kExpectedValue);
  }
  return locate(Error::invalid_type(found, expected));
}

std::expected<void, Error> TextReader::read_null(std::string_view expected) {
  if (auto ok = expect_kind(Kind::kNull, expected); !ok)
    return std::unexpected(std::move(ok.error()));
  ++pos_;
  return expect_literal("ull");
}

std::expected<bool, Error> TextReader::read_bool(std::string_view expected) {
  if (auto ok = expect_kind(Kind::kBool, expected); !ok)
    return std::unexpected(std::move(ok.error()));
  const bool value = text_[pos_++] == 't';
  if (auto ok = expect_literal(value ? "rue" : "alse"); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  return value;
}

std::expected<Number, Error> TextReader::read_number(std::string_view expected) {
  if (auto ok = expect_kind(Kind::kNumber, expected); !ok)
    return std::unexpected(std::move(ok.error()));
  return scan_number(NumberMode::kParse);
}

std::expected<StringToken, Error> TextReader::read_string(std::string_view expected) {
  if (auto ok = expect_kind(Kind::kString, expected); !ok)
    return std::unexpected(std::move(ok.error()));
  ++pos_;
  return scan_string();
}

// ---- Arrays and objects

std::expected<void, Error> TextReader::begin_container(Kind kind, std::string_view expected) {
  // The kind comes before the depth, so a wrong type doesn't spend a level, and the bracket is
  // taken last so that peek_error points at it when the limit is hit.
  if (auto ok = expect_kind(kind, expected); !ok) return ok;
  if (auto ok = enter(); !ok) return ok;
  ++pos_;
  // One flag serves all depths of the step-by-step calls. A nested container sets it again and its
  // end clears it, which suits the outer container, since that has by then had an element.
  first_in_container_ = true;
  return {};
}

std::expected<void, Error> TextReader::begin_array(std::string_view expected) {
  return begin_container(Kind::kArray, expected);
}

std::expected<bool, Error> TextReader::has_next_element(bool& first) {
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofList));
  const char c = text_[pos_];
  // The closing bracket is left for end_sequence, which also gives back the depth. A true result
  // leaves pos_ before the element, past any comma.
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error(Category::kSyntax, kExpectedListCommaOrEnd));
  ++pos_;
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
  if (text_[pos_] == ']') return std::unexpected(peek_error(Category::kSyntax, kTrailingComma));
  return true;
}

std::expected<bool, Error> TextReader::next_element() {
  return has_next_element(first_in_container_);
}

std::expected<void, Error> TextReader::end_sequence() {
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofList));
  const char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return {};
  }
  // Reached when the caller stops before the end of the array. `[1,]` is still a trailing comma,
  // while `[1,2]` ended after the `1` has trailing characters.
  if (c == ',') {
    ++pos_;
    if (skip_whitespace() && text_[pos_] == ']') {
      return std::unexpected(peek_error(Category::kSyntax, kTrailingComma));
    }
  }
  return std::unexpected(peek_error(Category::kSyntax, kTrailingCharacters));
}

std::expected<void, Error> TextReader::end_array() { return end_sequence(); }

std::expected<void, Error> TextReader::begin_object(std::string_view expected) {
  return begin_container(Kind::kObject, expected);
}

std::expected<bool, Error> TextReader::has_next_key(bool& first) {
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofObject));
  const char c = text_[pos_];
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') return std::unexpected(peek_error(Category::kSyntax, kKeyMustBeString));
    return true;
  }
  if (c != ',') return std::unexpected(peek_error(Category::kSyntax, kExpectedObjectCommaOrEnd));
  ++pos_;
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
  // The opening quote stays unread, so the caller steps over it before calling scan_string.
  if (text_[pos_] == '"') return true;
  if (text_[pos_] == '}') return std::unexpected(peek_error(Category::kSyntax, kTrailingComma));
  return std::unexpected(peek_error(Category::kSyntax, kKeyMustBeString));
}

std::expected<std::optional<std::string_view>, Error> TextReader::next_key() {
  auto has_key = has_next_key(first_in_container_);
  if (!has_key) return std::unexpected(std::move(has_key.error()));
  if (!*has_key) return std::nullopt;
  ++pos_;
  auto key = scan_string();
  if (!key) return std::unexpected(std::move(key.error()));
  // The colon isn't checked yet: an error in it surfaces from the call that takes the value. The
  // key may point into scratch_, so it has to be used or copied before another string is read.
  colon_pending_ = true;
  return key->text;
}

std::expected<void, Error> TextReader::end_map() {
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofObject));
  const char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return {};
  }
  // Unlike end_sequence, this doesn't look past the comma: with `{"a":1,"b":2}` ended after the
  // `1`, the error is a trailing comma too.
  if (c == ',') return std::unexpected(peek_error(Category::kSyntax, kTrailingComma));
  return std::unexpected(peek_error(Category::kSyntax, kTrailingCharacters));
}

std::expected<void, Error> TextReader::end_object() { return end_map(); }

// Gives a position to an error raised while the array is only partly read; one that has a position
// is returned untouched. With `[1,2]` given up after the `1`, pos_ moves past the comma and the
// column is 3.
Error TextReader::abandon_array(Error error) {
  if (error.position()) return error;
  if (skip_whitespace()) {
    if (text_[pos_] == ']') {
      ++pos_;
    } else if (text_[pos_] == ',') {
      ++pos_;
      skip_whitespace();
    }
  }
  return locate(std::move(error));
}

Error TextReader::abandon_object(Error error) {
  if (error.position()) return error;
  // A comma stays unread here, unlike in abandon_array.
  if (skip_whitespace() && text_[pos_] == '}') ++pos_;
  return locate(std::move(error));
}

// ---- Whole values

std::expected<void, Error> TextReader::skip_value() {
  if (auto colon = colon_if_pending(); !colon) return colon;
  // Open containers, innermost last; no nesting limit.
  std::string open;
  // Each round takes one value, then the commas and brackets behind it, and in an object the next
  // key and colon, so that it starts again where a value is due. For `[1,[]]` open goes `[`, `[[`,
  // `[` and empty, and the last bracket ends the skip.
  for (;;) {
    // One value.
    if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
    const char c = text_[pos_];
    bool opened = false;
    std::expected<void, Error> ok;
    if (c == 'n' || c == 't' || c == 'f') {
      ++pos_;
      ok = expect_literal(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
    } else if (c == '-' || is_digit(c)) {
      auto number = scan_number(NumberMode::kSkip);
      if (!number) ok = std::unexpected(std::move(number.error()));
    } else if (c == '"') {
      ++pos_;
      ok = skip_string();
    } else if (c == '[' || c == '{') {
      ++pos_;
      open += c;
      opened = true;
    } else {
      return std::unexpected(peek_error(Category::kSyntax, kExpectedValue));
    }
    if (!ok) return ok;
    if (!opened && open.empty()) return {};
    // After the value: a comma, or closing brackets.
    bool accept_comma = !opened;
    for (;;) {
      if (!skip_whitespace()) {
        return std::unexpected(
            peek_error(Category::kEof, open.back() == '[' ? kEofList : kEofObject));
      }
      const char next = text_[pos_];
      // Right after an opening bracket a comma isn't accepted, and anything but the matching close
      // is taken as the start of the first element. After a value or a close, only a comma or the
      // matching close will do.
      if (next == ',' && accept_comma) {
        ++pos_;
        break;
      }
      if ((next == ']' && open.back() == '[') || (next == '}' && open.back() == '{')) {
        ++pos_;
        open.pop_back();
        if (open.empty()) return {};
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return std::unexpected(peek_error(Category::kSyntax, open.back() == '['
                                                                 ? kExpectedListCommaOrEnd
                                                                 : kExpectedObjectCommaOrEnd));
      }
      break;
    }
    // An object's key and colon are taken here, both for the first member and after a comma, since
    // the top of the outer loop handles values only.
    if (open.back() == '{') {
      if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofObject));
      if (text_[pos_] != '"')
        return std::unexpected(peek_error(Category::kSyntax, kKeyMustBeString));
      ++pos_;
      if (auto key = skip_string(); !key) return key;
      if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofObject));
      if (text_[pos_] != ':') return std::unexpected(peek_error(Category::kSyntax, kExpectedColon));
      ++pos_;
    }
  }
}

namespace {

// The first chunk of a tree's arena (later chunks grow). A document read
// whole takes about twice the room of its text; a value inside one (which
// may be kept long after the rest) starts small.
std::size_t first_chunk_for(std::size_t text_left, bool whole_document) {
  constexpr std::size_t kSmallest = 256;
  if (!whole_document) return kSmallest;
  // 800 bytes of a whole document give a chunk of 1600; 100 bytes give 200, which is raised to
  // 256.
  return std::max(text_left * 2, kSmallest);
}

}  // namespace

std::expected<Value, Error> TextReader::read_value(DuplicateKeys duplicates) {
  if (auto colon = colon_if_pending(); !colon) return std::unexpected(std::move(colon.error()));
  const bool whole_document = remaining_depth_ == kDepthLimit;
  // This reference lasts for the parse only. The Text objects carved from the arena share it on
  // their own, so their bytes stay valid after the return.
  const ArenaRef arena =
      ArenaRef::adopt(Arena::create(first_chunk_for(text_.size() - pos_, whole_document)));
  // Both lists are stacks shared by the nesting levels. A failed parse returns without tidying up,
  // so the sizes are noted here and entries above them dropped afterwards. After a success there
  // is nothing to drop.
  const std::size_t elements_before = pending_elements_.size();
  const std::size_t members_before = pending_members_.size();
  auto value = parse_value(duplicates, *arena.get());
  // What an error left behind.
  pending_elements_.resize(elements_before);
  pending_members_.resize(members_before);
  return value;
}

std::expected<Value, Error> TextReader::parse_value(DuplicateKeys duplicates, Arena& arena) {
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
  const char c = text_[pos_];
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      ++pos_;
      auto ok = expect_literal(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!ok) return std::unexpected(std::move(ok.error()));
      if (c == 'n') return Value();
      return Value(c == 't');
    }
    case '"': {
      ++pos_;
      const std::size_t start = pos_;
      lone_surrogate_met_ = false;
      auto text = scan_string(keep_lone_surrogates_);
      if (!text) return std::unexpected(std::move(text.error()));
      String string{Text(text->text, arena), text->had_escape, {}};
      if (lone_surrogate_met_) string.written = OptionalText(text_.substr(start, pos_ - 1 - start));
      return Value(std::move(string));
    }
    case '[': {
      if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
      ++pos_;
      // An index rather than a pointer, since pushing may move the storage. For `[1,[2,3]]` the
      // outer array starts at 0 and pushes 1; the inner starts at 1, pushes 2 and 3, carves those
      // two and shrinks the list back to 1. The outer then pushes the inner array as its second
      // element.
      const std::size_t start = pending_elements_.size();
      bool first = true;
      for (;;) {
        auto more = has_next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto element = parse_value(duplicates, arena);
        if (!element) return element;
        pending_elements_.push_back(std::move(*element));
      }
      if (auto end = end_sequence(); !end) return std::unexpected(std::move(end.error()));
      Array array =
          Array::carve(arena, pending_elements_.data() + start, pending_elements_.size() - start);
      pending_elements_.resize(start);
      return Value(std::move(array));
    }
    case '{': {
      if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
      ++pos_;
      const std::size_t start = pending_members_.size();
      bool first = true;
      for (;;) {
        auto more = has_next_key(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        ++pos_;
        auto key_text = scan_string();
        if (!key_text) return std::unexpected(std::move(key_text.error()));
        Text key(key_text->text, arena);  // before the value reuses the scratch buffer
        colon_pending_ = true;
        if (auto colon = colon_if_pending(); !colon) {
          return std::unexpected(std::move(colon.error()));
        }
        auto member = parse_value(duplicates, arena);
        if (!member) return member;
        // Pushed only once its value is complete. By then the members of objects inside that value
        // are carved and gone from the list, so this object's members lie side by side for the
        // carve.
        pending_members_.push_back(Member{std::move(key), std::move(*member)});
      }
      if (auto end = end_map(); !end) return std::unexpected(std::move(end.error()));
      Members members =
          Members::carve(arena, pending_members_.data() + start, pending_members_.size() - start);
      pending_members_.resize(start);
      return Value(Object::read(std::move(members), duplicates));
    }
    default:
      if (c == '-' || is_digit(c)) {
        const std::size_t start = pos_;
        auto number = scan_number(NumberMode::kParse);
        if (!number) return std::unexpected(std::move(number.error()));
        return Value(*number, text_.substr(start, pos_ - start), arena);
      }
      return std::unexpected(peek_error(Category::kSyntax, kExpectedValue));
  }
}

// ---- Enumerations

std::expected<std::size_t, Error> TextReader::read_unit_variant(
    std::span<const std::string_view> names, std::optional<std::size_t> fallback) {
  const auto look_up = [&](std::string_view name) -> std::expected<std::size_t, Error> {
    auto index = find_variant(names, name, fallback);
    // pos_ is just past the name's closing quote, so a name that isn't accepted is reported there.
    if (!index) return std::unexpected(locate(std::move(index.error())));
    return index;
  };
  if (auto colon = colon_if_pending(); !colon) return std::unexpected(std::move(colon.error()));
  if (!skip_whitespace()) return std::unexpected(peek_error(Category::kEof, kEofValue));
  // A variant is written as `"name"` or as `{"name":null}`; another first byte gives an expected
  // value error rather than a wrong type.
  if (text_[pos_] == '"') {
    ++pos_;
    auto name = scan_string();
    if (!name) return std::unexpected(std::move(name.error()));
    return look_up(name->text);
  }
  if (text_[pos_] != '{') return std::unexpected(peek_error(Category::kSyntax, kExpectedValue));
  if (auto ok = enter(); !ok) return std::unexpected(std::move(ok.error()));
  ++pos_;
  // The one key names the variant.
  auto name = read_string("variant identifier");
  if (!name) return std::unexpected(std::move(name.error()));
  // Looked up before the null is read, so a name that isn't accepted is reported ahead of wrong
  // content.
  auto index = look_up(name->text);
  if (!index) return index;
  colon_pending_ = true;
  if (auto unit = read_null("unit"); !unit) return std::unexpected(std::move(unit.error()));
  if (!skip_whitespace()) return std::unexpected(error(Category::kEof, kEofObject));
  // The object may hold one member only, so a second key already fails at its comma.
  if (text_[pos_] != '}') return std::unexpected(error(Category::kSyntax, kExpectedValue));
  ++pos_;
  leave();
  return index;
}

}  // namespace zq_json
