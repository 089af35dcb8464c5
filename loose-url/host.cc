/*
 * Turns the host text of a URL into its kind and its normal written form. parse_host picks the
 * path: bracketed text goes through parse_ipv6, the host of a non-special scheme through
 * parse_opaque_host, and the rest is percent-decoded, converted to an ASCII domain and then
 * checked for being an IPv4 address. Addresses are parsed to numbers and written out again, so
 * different spellings of one address give the same text. The one shared state is the ICU
 * processor, built at first use.
 */
#include "loose-url/host.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/unreachable/unreachable.h"
#include "loose-url/percent_encoding.h"
#include "loose-url/utf8.h"

namespace zq_url {
namespace {

// ---------------------------------------------------------------- IPv6

using Ipv6Address = std::array<std::uint16_t, 8>;

// Gives -1 for a character that is no hexadecimal digit. parse_ipv4_number uses it for decimal and
// octal too, by comparing the result with the radix.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the dotted IPv4 tail of an IPv6 address into address[index] and
// address[index + 1]; `input` starts at the tail's first digit.
bool parse_ipv4_in_ipv6(std::string_view input, Ipv6Address& address, std::size_t& index) {
  std::size_t pos = 0;
  int numbers_seen = 0;
  while (pos < input.size()) {
    if (numbers_seen > 0) {
      // A dot must stand between numbers, and none may follow the fourth: "1.2.3.4.5" fails at its
      // last dot.
      if (input[pos] != '.' || numbers_seen >= 4) return false;
      ++pos;
    }
    if (pos >= input.size() || !is_ascii_digit(input[pos])) return false;
    std::optional<int> piece;
    while (pos < input.size() && is_ascii_digit(input[pos])) {
      const int digit = input[pos] - '0';
      if (!piece) {
        piece = digit;
      } else if (*piece == 0) {
        return false;  // no leading zeros
      } else {
        *piece = *piece * 10 + digit;
      }
      // Tested after each digit, so a long run of digits is refused before `piece` could overflow.
      if (*piece > 255) return false;
      ++pos;
    }
    // Two numbers share one 16-bit piece, which must be zero beforehand: for "1.2" it becomes 1,
    // then 1 * 0x100 + 2 = 0x0102. The index moves on after the second and the fourth number.
    address[index] = static_cast<std::uint16_t>(address[index] * 0x100 + *piece);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++index;
  }
  return numbers_seen == 4;
}

// Reads the pieces from left to right into `address`. "::" is noted in `compress` as the index of
// the first piece after it and counts as one zero piece itself; at the end the pieces after it are
// moved to the back.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t index = 0;
  std::optional<std::size_t> compress;
  std::size_t pos = 0;
  // Reading past the end gives NUL, which equals none of the characters tested below, so lookahead
  // needs no bounds check.
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };

  if (at(pos) == ':') {
    if (at(pos + 1) != ':') return std::nullopt;
    pos += 2;
    compress = ++index;
  }
  while (pos < input.size()) {
    if (index == 8) return std::nullopt;
    if (input[pos] == ':') {
      // The colon after a piece is consumed together with that piece, so a colon found here is the
      // second one of "::". Another "::" would leave the number of zeros open.
      if (compress) return std::nullopt;
      ++pos;
      compress = ++index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && pos < input.size() && hex_digit(input[pos]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(input[pos]));
      ++pos;
      ++length;
    }
    if (at(pos) == '.') {
      // The tail fills two pieces, so it must start at index 6 or lower.
      if (length == 0 || index > 6) return std::nullopt;
      // The digits just read as hexadecimal belong to the first decimal number, so the tail is
      // read again from where they began.
      if (!parse_ipv4_in_ipv6(input.substr(pos - length), address, index)) return std::nullopt;
      pos = input.size();
      break;
    }
    if (at(pos) == ':') {
      ++pos;
      // A single colon at the end, as in "1:2:", is an error. In "1::" one more colon is left
      // here, and the next round takes it as the "::".
      if (pos == input.size()) return std::nullopt;
    } else if (pos < input.size()) {
      return std::nullopt;
    }
    address[index++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Swaps the pieces after "::" with the zeros at the end, last piece first. For "::1", compress
    // is 1 and index is 2, so one swap moves the 1 from address[1] to address[7].
    std::size_t swaps = index - *compress;
    index = 7;
    while (index != 0 && swaps > 0) {
      std::swap(address[index], address[*compress + swaps - 1]);
      --index;
      --swaps;
    }
  } else if (index != 8) {
    // Without "::" all eight pieces must be written out.
    return std::nullopt;
  }
  return address;
}

Text serialize_ipv6(const Ipv6Address& address) {
  // Compress the first longest run of at least two zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves a single zero piece uncompressed, and the strict comparison below keeps
  // the first of two equally long runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }

  static constexpr char kHex[] = "0123456789abcdef";
  Text out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // The piece before the run has already written its own ":", so one more makes "::". At the
      // start nothing precedes it, and both are written.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int nibble = (piece >> shift) & 0xF;
      // The last nibble is written even when it is zero, so a zero piece gives "0" and not an
      // empty text.
      if (leading && nibble == 0 && shift != 0) continue;
      leading = false;
      out += kHex[nibble];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------- IPv4

// Values above 2^32 are clamped there: they fail all the same.
constexpr std::uint64_t kTooLarge = std::uint64_t{1} << 32;

// One dot-separated part of an IPv4 address: decimal, octal with a leading
// "0" or hexadecimal with "0x".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" has no digits left at this point and counts as 0.
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    // The clamp keeps `value` at 2^32 or below, so the next multiplication by at most 16 fits in
    // 64 bits however long the input is.
    value = std::min(value * radix + static_cast<unsigned>(digit), kTooLarge);
  }
  return value;
}

// Whether the host is meant as an IPv4 address: its last label (ignoring one
// trailing dot) is all digits or a valid IPv4 number.
bool ends_in_a_number(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Digits alone are enough, even where they are no valid number: "example.09" is taken for an
  // IPv4 address, and parse_ipv4 then refuses it, instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four parts, where the last one fills all the bytes that the others leave. In
// "127.1" the 127 is the top byte and the 1 covers the lower 24 bits, which gives 127.0.0.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = input.find('.');
    if (count == 4) return std::nullopt;
    const auto number = parse_ipv4_number(input.substr(0, dot));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part has 5 - count bytes: below 2^32 when it stands alone, below 256 when it is the
  // fourth. A number clamped to kTooLarge fails for every count.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

Text serialize_ipv4(std::uint32_t address) {
  Text out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

// ---------------------------------------------------------------- names

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Stricter than the rule for opaque hosts. Domains are tested after percent-decoding, so a "%"
// still present comes from "%25" or from a broken escape.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::unexpected(ParseError::kInvalidHostCharacter);
  }
  Host host{input.empty() ? HostKind::kEmpty : HostKind::kOpaque, {}};
  // This set leaves "%" alone, so escapes already in the host are kept and not encoded twice.
  percent_encode_into(input, EncodeSet::kC0Control, host.serialized);
  return host;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Finds a label that starts with "xn--" in either letter case; OR-ing 0x20 lowers an ASCII letter.
// Such a label is plain ASCII but holds encoded text that ICU has to check.
bool has_ace_label(std::string_view domain) {
  std::size_t start = 0;
  while (start <= domain.size()) {
    const std::size_t dot = std::min(domain.find('.', start), domain.size());
    const std::string_view label = domain.substr(start, dot - start);
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
    start = dot + 1;
  }
  return false;
}

// The UTS #46 processor of the URL standard: non-transitional, with the
// bidirectional and joiner checks, without the STD3, hyphen and DNS length
// checks. Built once; ICU allows concurrent use of one instance.
const UIDNA* url_idna() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status) || made == nullptr) {
      zq_unreachable::unreachable("the international domain name processor cannot be built");
    }
    return made;
  }();
  return idna;
}

std::optional<Text> international_domain_to_ascii(std::string_view domain) {
  // ICU reports these problems even without being asked to check them. Masking them out is what
  // makes the length, hyphen and empty-label rules not apply.
  constexpr std::uint32_t kIgnoredErrors =
      UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
      UIDNA_ERROR_CONTEXTO_PUNCTUATION | UIDNA_ERROR_CONTEXTO_DIGITS;
  if (domain.size() > INT32_MAX / 4) return std::nullopt;
  std::size_t capacity = domain.size() * 4 + 64;
  while (true) {
    // Must be fresh in every round: an ICU call that is handed a failure status returns without
    // doing its work.
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = 0;
    const Text out = Text::written(capacity, [&](std::span<char> buffer) {
      length = uidna_nameToASCII_UTF8(url_idna(), domain.data(),
                                      static_cast<int32_t>(domain.size()), buffer.data(),
                                      static_cast<int32_t>(buffer.size()), &info, &status);
    });
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU gives the length it needs, so the next round has enough room.
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    // ICU reports faults of the name itself in info.errors while `status` still says success, so
    // both have to be tested.
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    return Text(out.view().substr(0, static_cast<std::size_t>(length)));
  }
}

std::expected<Text, ParseError> domain_to_ascii(std::string_view domain) {
  // Plain ASCII without an encoded label needs lower-casing alone, which keeps the length, so ICU
  // is not called.
  if (is_ascii(domain) && !has_ace_label(domain)) {
    return Text::written(domain.size(), [&](std::span<char> lowered) {
      std::ranges::transform(domain, lowered.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
      });
    });
  }
  auto ascii = international_domain_to_ascii(domain);
  // ICU may map all of the input away, and a special URL must not end up with an empty host.
  if (!ascii || ascii->empty()) return std::unexpected(ParseError::kInvalidInternationalDomain);
  return *std::move(ascii);
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool is_special) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" would otherwise count as its own closing bracket.
    if (input.size() < 2 || input.back() != ']') {
      return std::unexpected(ParseError::kInvalidIpv6Address);
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(ParseError::kInvalidIpv6Address);
    return Host{HostKind::kIpv6, serialize_ipv6(*address)};
  }
  if (!is_special) return parse_opaque_host(input);
  if (input.empty()) return std::unexpected(ParseError::kEmptyHost);

  // Decoding comes before the checks below, so an escape cannot hide a character from them:
  // "a%2Fb" becomes "a/b" and is refused for its slash.
  const Text domain = utf8_lossy(percent_decode(input).view());
  auto ascii = domain_to_ascii(domain.view());
  if (!ascii) return std::unexpected(ascii.error());
  for (char c : ascii->view()) {
    if (is_forbidden_domain_code_point(c)) {
      return std::unexpected(ParseError::kInvalidHostCharacter);
    }
  }
  if (ends_in_a_number(ascii->view())) {
    const auto address = parse_ipv4(ascii->view());
    if (!address) return std::unexpected(ParseError::kInvalidIpv4Address);
    return Host{HostKind::kIpv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::kDomain, *std::move(ascii)};
}

std::string_view message(ParseError error) {
  switch (error) {
    case ParseError::kRelativeUrlWithoutBase:
      return "relative URL without a base";
    case ParseError::kRelativeUrlWithOpaqueBase:
      return "relative URL with a base that cannot be a base";
    case ParseError::kEmptyHost:
      return "empty host";
    case ParseError::kInvalidHostCharacter:
      return "invalid host character";
    case ParseError::kInvalidInternationalDomain:
      return "invalid international domain name";
    case ParseError::kInvalidIpv4Address:
      return "invalid IPv4 address";
    case ParseError::kInvalidIpv6Address:
      return "invalid IPv6 address";
    case ParseError::kInvalidPort:
      return "invalid port number";
  }
  // Reached just for a value outside the enumeration. With no default case above, a compiler can
  // warn about a new variant that has no text.
  zq_unreachable::unreachable("unknown URL parse error");
}

}  // namespace zq_url
