#include "foundation/json/error.h"

#include <charconv>
#include <utility>

#include "foundation/json/writer.h"

namespace zq_json {
namespace {

std::string backquoted(std::string_view lead, std::string_view name) {
  std::string text(lead);
  text += '`';
  text += name;
  text += '`';
  return text;
}

std::string found_but_expected(std::string_view lead, std::string_view found,
                               std::string_view expected) {
  std::string text(lead);
  text += found;
  text += ", expected ";
  text += expected;
  return text;
}

void append_hex_escape(std::string& out, unsigned code) {
  // Built in a local buffer first: appending the pieces one by one trips a
  // false -Wrestrict warning of GCC 12 at -O3.
  char escape[16] = {'\\', 'u', '{'};
  auto [end, ec] = std::to_chars(escape + 3, escape + sizeof escape - 1, code, 16);
  *end++ = '}';
  out.append(escape, static_cast<std::size_t>(end - escape));
}

}  // namespace

Error Error::syntax(std::string_view message, Position position) {
  return Error(Category::kSyntax, std::string(message), position);
}

Error Error::eof(std::string_view message, Position position) {
  return Error(Category::kEof, std::string(message), position);
}

Error Error::custom(std::string message) {
  return Error(Category::kData, std::move(message), std::nullopt);
}

Error Error::io(std::string message) {
  return Error(Category::kIo, std::move(message), std::nullopt);
}

Error Error::invalid_type(std::string_view found, std::string_view expected) {
  return custom(found_but_expected("invalid type: ", found, expected));
}

Error Error::invalid_value(std::string_view found, std::string_view expected) {
  return custom(found_but_expected("invalid value: ", found, expected));
}

Error Error::invalid_length(std::size_t length, std::string_view expected) {
  std::string text = "invalid length ";
  text += std::to_string(length);
  text += ", expected ";
  text += expected;
  return custom(std::move(text));
}

Error Error::missing_field(std::string_view key) {
  return custom(backquoted("missing field ", key));
}

Error Error::duplicate_field(std::string_view key) {
  return custom(backquoted("duplicate field ", key));
}

Error Error::unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string text = backquoted("unknown variant ", name);
  if (variants.empty()) {
    text += ", there are no variants";
    return custom(std::move(text));
  }
  text += ", expected ";
  if (variants.size() == 1) {
    text += backquoted("", variants[0]);
  } else if (variants.size() == 2) {
    text += backquoted("", variants[0]);
    text += backquoted(" or ", variants[1]);
  } else {
    text += "one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      text += backquoted(i == 0 ? "" : ", ", variants[i]);
    }
  }
  return custom(std::move(text));
}

Error Error::located_at(Position position) const& {
  Error copy = *this;
  return std::move(copy).located_at(position);
}

Error Error::located_at(Position position) && {
  if (!position_) position_ = position;
  return std::move(*this);
}

std::string Error::to_string() const {
  if (!position_) return message_;
  return message_ + " at line " + std::to_string(position_->line) + " column " +
         std::to_string(position_->column);
}

std::string Error::diagnostic() const {
  const Position where = position_.value_or(Position{});
  return "Error(" + quote_with_escapes(message_) + ", line: " + std::to_string(where.line) +
         ", column: " + std::to_string(where.column) + ")";
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string describe_unsigned(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_signed(std::int64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string describe_float(double value) {
  std::string text = "floating point `";
  write_f64(text, value);
  text += '`';
  return text;
}

std::string describe_string(std::string_view text) { return "string " + quote_with_escapes(text); }

std::string quote_with_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7f) {
      append_hex_escape(out, byte);
    } else if (byte == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // C1 control characters U+0080..U+009F.
      append_hex_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  return out;
}

}  // namespace zq_json
