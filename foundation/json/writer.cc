#include "foundation/json/writer.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "foundation/json/plain_ascii.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Bytes that a string may hold unescaped.
constexpr bool plain_byte(unsigned char byte) {
  return byte >= 0x20 && byte != '"' && byte != '\\';
}

}  // namespace

void TextOutput::grow_string(std::size_t extra) {
  std::string larger;
  larger.reserve(std::max(string_->capacity() * 2, string_->size() + extra));
  larger.append(*string_);
  OPENSSL_cleanse(string_->data(), string_->capacity());
  string_->swap(larger);
}

void write_string(TextOutput out, std::string_view text) {
  out.push_back('"');
  const char* const end = text.data() + text.size();
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    i = static_cast<std::size_t>(plain_ascii::skip_plain_ascii_words(text.data() + i, end) -
                                 text.data());
    if (i == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (plain_byte(byte)) continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (byte) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xf]);
    }
  }
  out.append(text.substr(run_start));
  out.push_back('"');
}

void write_u64(TextOutput out, std::uint64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, end));
}

void write_i64(TextOutput out, std::int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(std::string_view(digits, end));
}

namespace {

// The shortest digits come from std::to_chars in scientific form; they are
// laid out in plain notation for decimal exponents -5..15 and in scientific
// notation ("1e16", "1.5e-7") otherwise, always with a fraction or exponent
// so that the number reads back as a double.
void format_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out += '-';
  value = std::fabs(value);
  if (value == 0) {
    out += "0.0";
    return;
  }
  char buffer[40];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  // buffer holds d[.ddd]e(+|-)xx
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e_at + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // 10^(point-1) <= value < 10^point
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

}  // namespace

void write_f64(TextOutput out, double value) {
  std::string text;
  format_f64(text, value);
  out.append(text);
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!needs_comma_.empty()) {
    if (needs_comma_.back()) out_.push_back(',');
    needs_comma_.back() = true;
  }
}

void Writer::null() {
  before_value();
  out_.append("null");
}

void Writer::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void Writer::u64(std::uint64_t value) {
  before_value();
  write_u64(out_, value);
}

void Writer::i64(std::int64_t value) {
  before_value();
  write_i64(out_, value);
}

void Writer::f64(double value) {
  before_value();
  write_f64(out_, value);
}

void Writer::number(const Number& number) {
  before_value();
  std::visit(
      [this](auto n) {
        using N = decltype(n);
        if constexpr (std::is_same_v<N, std::uint64_t>) {
          write_u64(out_, n);
        } else if constexpr (std::is_same_v<N, std::int64_t>) {
          write_i64(out_, n);
        } else {
          write_f64(out_, n);
        }
      },
      number);
}

void Writer::string(std::string_view text) {
  before_value();
  write_string(out_, text);
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  needs_comma_.push_back(false);
}

void Writer::key(std::string_view key) {
  if (needs_comma_.empty() || after_key_) zq_unreachable::unreachable("json writer: misplaced key");
  if (needs_comma_.back()) out_.push_back(',');
  needs_comma_.back() = true;
  write_string(out_, key);
  out_.push_back(':');
  after_key_ = true;
}

void Writer::end_object() {
  if (needs_comma_.empty() || after_key_) {
    zq_unreachable::unreachable("json writer: unbalanced object");
  }
  needs_comma_.pop_back();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  needs_comma_.push_back(false);
}

void Writer::end_array() {
  if (needs_comma_.empty()) zq_unreachable::unreachable("json writer: unbalanced array");
  needs_comma_.pop_back();
  out_.push_back(']');
}

void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Kind::kNull:
      null();
      return;
    case Kind::kBool:
      boolean(*value.as_bool());
      return;
    case Kind::kNumber:
      if (auto written = value.number_text()) {
        before_value();
        out_.append(*written);
      } else {
        number(*value.as_number());
      }
      return;
    case Kind::kString:
      if (auto written = value.string_as_written()) {
        before_value();
        out_.push_back('"');
        out_.append(*written);
        out_.push_back('"');
      } else {
        string(*value.as_string());
      }
      return;
    case Kind::kArray:
      begin_array();
      for (const Value& element : *value.as_array()) this->value(element);
      end_array();
      return;
    case Kind::kObject:
      begin_object();
      for (const Member& member : *value.as_object()) {
        key(member.key);
        this->value(member.value);
      }
      end_object();
      return;
  }
}

std::string to_string(const Value& value) {
  std::string out;
  Writer(out).value(value);
  return out;
}

}  // namespace zq_json
