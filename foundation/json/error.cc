/*
 * Builds the errors of JSON reading and words them as text. Syntax and end-of-input errors get
 * their position when made, while data and I/O errors start without one and can be given it later
 * through `located_at`. The describe functions put a value into words in the form that
 * `invalid_type` and `invalid_value` take as `found`. A finished error is rendered either as a
 * plain sentence by `to_string` or, with its message quoted and escaped, by `diagnostic`.
 */
#include "foundation/json/error.h"

#include <charconv>
#include <utility>

#include "foundation/json/writer.h"

namespace zq_json {

using zq_opaque_types::OpaqueString;

namespace {

void append_backquoted(OpaqueString& text, std::string_view lead, std::string_view name) {
  text.append_all(lead, '`', name, '`');
}

OpaqueString found_but_expected(std::string_view lead, std::string_view found,
                                std::string_view expected) {
  OpaqueString text;
  // With "invalid type: ", the description of true and "a string" this gives: invalid type:
  // boolean `true`, expected a string.
  text.append_all(lead, found, std::string_view(", expected "), expected);
  return text;
}

// `lead`, then what `write` puts into the text, then a backquote: the
// description of a number.
template <typename Write>
OpaqueString number_description(std::string_view lead, Write write) {
  OpaqueString text(lead);
  write(text);
  // The opening backquote comes at the end of `lead`, so 7 after "integer `" reads: integer `7`.
  text.push_back('`');
  return text;
}

void append_hex_escape(OpaqueString& out, unsigned code) {
  char escape[16] = {'\\', 'u', '{'};
  auto [end, ec] = std::to_chars(escape + 3, escape + sizeof escape - 1, code, 16);
  *end++ = '}';
  out.append(std::string_view(escape, static_cast<std::size_t>(end - escape)));
}

}  // namespace

Error Error::syntax(std::string_view message, Position position) {
  return Error(Category::kSyntax, OpaqueString(message), position);
}

Error Error::eof(std::string_view message, Position position) {
  return Error(Category::kEof, OpaqueString(message), position);
}

Error Error::custom(OpaqueString message) {
  // The other data errors are built through here, so none of them has a position until
  // `located_at` sets it.
  return Error(Category::kData, std::move(message), std::nullopt);
}

Error Error::io(OpaqueString message) {
  return Error(Category::kIo, std::move(message), std::nullopt);
}

Error Error::invalid_type(const OpaqueString& found, std::string_view expected) {
  return custom(found_but_expected("invalid type: ", found.view(), expected));
}

Error Error::invalid_value(const OpaqueString& found, std::string_view expected) {
  return custom(found_but_expected("invalid value: ", found.view(), expected));
}

Error Error::invalid_length(std::size_t length, std::string_view expected) {
  OpaqueString text("invalid length ");
  write_u64(text, length);
  text.append_all(std::string_view(", expected "), expected);
  return custom(std::move(text));
}

Error Error::missing_field(std::string_view key) {
  OpaqueString text;
  append_backquoted(text, "missing field ", key);
  return custom(std::move(text));
}

Error Error::duplicate_field(std::string_view key) {
  OpaqueString text;
  append_backquoted(text, "duplicate field ", key);
  return custom(std::move(text));
}

Error Error::unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  OpaqueString text;
  append_backquoted(text, "unknown variant ", name);
  if (variants.empty()) {
    text.append(", there are no variants");
    return custom(std::move(text));
  }
  text.append(", expected ");
  if (variants.size() == 1) {
    append_backquoted(text, "", variants[0]);
  } else if (variants.size() == 2) {
    append_backquoted(text, "", variants[0]);
    append_backquoted(text, " or ", variants[1]);
  } else {
    text.append("one of ");
    for (std::size_t i = 0; i < variants.size(); ++i) {
      // Three variants a, b and c read: expected one of `a`, `b`, `c`. The empty lead keeps a
      // comma from standing before the first.
      append_backquoted(text, i == 0 ? "" : ", ", variants[i]);
    }
  }
  return custom(std::move(text));
}

Error Error::located_at(Position position) const& {
  // The copy takes the position and this error stays as it was; the cast to an rvalue selects the
  // overload below rather than calling this one again.
  Error copy = *this;
  return std::move(copy).located_at(position);
}

Error Error::located_at(Position position) && {
  // The first position set wins, so locating an error again further up the call chain cannot
  // replace the more exact place.
  if (!position_) position_ = position;
  return std::move(*this);
}

OpaqueString Error::to_string() const {
  OpaqueString text(message_.view());
  // Without a position the text is the message alone, with no line or column made up.
  if (!position_) return text;
  text.append(" at line ");
  write_u64(text, position_->line);
  text.append(" column ");
  write_u64(text, position_->column);
  return text;
}

OpaqueString Error::diagnostic() const {
  // Unlike `to_string`, this form prints a line and a column even when none is known, taking them
  // from a default Position.
  const Position where = position_.value_or(Position{});
  OpaqueString text("Error(");
  append_quoted_with_escapes(text, message_.view());
  text.append(", line: ");
  write_u64(text, where.line);
  text.append(", column: ");
  write_u64(text, where.column);
  text.push_back(')');
  return text;
}

OpaqueString describe_bool(bool value) {
  return OpaqueString(value ? "boolean `true`" : "boolean `false`");
}

OpaqueString describe_unsigned(std::uint64_t value) {
  return number_description("integer `", [value](OpaqueString& text) { write_u64(text, value); });
}

OpaqueString describe_signed(std::int64_t value) {
  return number_description("integer `", [value](OpaqueString& text) { write_i64(text, value); });
}

OpaqueString describe_float(double value) {
  return number_description("floating point `",
                            [value](OpaqueString& text) { write_f64(text, value); });
}

OpaqueString describe_string(std::string_view text) {
  OpaqueString out("string ");
  append_quoted_with_escapes(out, text);
  return out;
}

void append_quoted_with_escapes(OpaqueString& out, std::string_view text) {
  // Room for the text and its two quotes, which is exact when nothing is escaped; each escape
  // makes the result longer than this.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Each `continue` moves on to the next byte of the loop, skipping the checks below the switch;
    // only bytes without a short escape reach them.
    switch (byte) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    // The remaining ASCII control characters, including DEL (0x7f), have no short form here and
    // are written by their code in hex.
    if (byte < 0x20 || byte == 0x7f) {
      append_hex_escape(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // C1 control characters U+0080..U+009F.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      // Other bytes are copied one by one, so longer UTF-8 sequences come out unchanged, as does a
      // 0xc2 that does not begin a C1 control.
      out.push_back(static_cast<char>(byte));
    }
  }
  out.push_back('"');
}

}  // namespace zq_json
