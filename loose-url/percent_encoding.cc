/*
 * Encodes and decodes percent escapes and splits form data into pairs of names and values.
 * Encoding asks in_set about each byte, with the set chosen by the part of the URL being written.
 * Decoding works on bytes and leaves broken escapes as they are; percent_decode_utf8 then refuses
 * a result that is not UTF-8, while form data goes through utf8_lossy.
 */
#include "loose-url/percent_encoding.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "foundation/zq-encoding/utf8/utf8.h"
#include "loose-url/utf8.h"

namespace zq_url {
namespace {

// Controls and non-ASCII bytes are in every set. The sets build on each other: userinfo contains
// path, which contains query. None holds "%", so encoding a text that already has escapes leaves
// them intact.
bool in_set(unsigned char byte, EncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return byte == ' ' || byte == '"' || byte == '<' || byte == '>' || byte == '`';
    case EncodeSet::kQuery:
      return byte == ' ' || byte == '"' || byte == '#' || byte == '<' || byte == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(byte, EncodeSet::kQuery) || byte == '\'';
    case EncodeSet::kPath:
      return in_set(byte, EncodeSet::kQuery) || byte == '?' || byte == '`' || byte == '{' ||
             byte == '}';
    case EncodeSet::kUserinfo:
      return in_set(byte, EncodeSet::kPath) || byte == '/' || byte == ':' || byte == ';' ||
             byte == '=' || byte == '@' || (byte >= '[' && byte <= '^') || byte == '|';
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_into(std::string_view input, EncodeSet set, Text& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : input) {
    const auto byte = static_cast<unsigned char>(c);
    // Works byte by byte, so a character of several bytes gives several escapes: C3 A9 becomes
    // "%C3%A9".
    if (in_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
}

Text percent_decode(std::string_view input) {
  Text out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An escape needs two hexadecimal digits after the "%". "%4" at the end of the input or "%zz"
    // is copied unchanged and is no error.
    if (input[i] == '%' && i + 2 < input.size() && hex_value(input[i + 1]) >= 0 &&
        hex_value(input[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2]));
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

std::optional<Text> percent_decode_utf8(std::string_view input) {
  Text decoded = percent_decode(input);
  if (!zq_utf8::is_valid(decoded.view())) return std::nullopt;
  return decoded;
}

namespace {

// A name or value of form data: "+" is a blank, then escapes are decoded.
Text decode_form_part(std::string_view part) {
  // Must come before the decoding, so that an escaped plus survives: "a%2Bb+c" gives "a+b c".
  const Text spaced = Text::written(part.size(), [&](std::span<char> out) {
    std::ranges::replace_copy(part, out.begin(), '+', ' ');
  });
  return utf8_lossy(percent_decode(spaced.view()).view());
}

}  // namespace

// Splits at "&" and "=" before decoding, so "%26" and "%3D" stay part of a name or value. Pairs
// keep their order, and repeated names are all kept.
FormPairs parse_form_urlencoded(std::string_view input) {
  FormPairs pairs;
  while (!input.empty()) {
    const std::size_t amp = input.find('&');
    std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // Skips the empty piece in "a=1&&b", which gives the pairs a, 1 and b with an empty value.
    if (piece.empty()) continue;

    // The first "=" separates, so "k=a=b" has the value "a=b".
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode_form_part(name), decode_form_part(value));
  }
  return pairs;
}

}  // namespace zq_url
