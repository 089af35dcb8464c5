/*
 * Breaks a reference into vault, item, optional section and field, plus a flag for the one-time
 * code. parse cuts off the scheme, splits at '?', checks the query, and only then checks and
 * counts the path segments; the first failure decides the error. The helpers work on views into
 * the caller's text, which must stay alive meanwhile. The error texts and the test for an
 * identifier's shape are here too.
 */
#include <algorithm>
#include <ranges>
#include <vector>

#include "zq-secret-reference/secret_reference.h"

namespace zq_secret_reference {
namespace {

constexpr std::string_view kScheme = "zq://";
constexpr std::string_view kQueryKey = "attribute";

// Only ASCII passes, so every byte of a multi-byte UTF-8 character is refused. The separators '/',
// '?' and '=' are not in the set either.
bool IsAllowedCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == ' ';
}

// An empty piece passes, since all_of holds for an empty range.
bool AllAllowed(const std::vector<std::string_view>& pieces) {
  return std::ranges::all_of(pieces, [](std::string_view piece) {
    return std::ranges::all_of(piece, IsAllowedCharacter);
  });
}

// Every piece between occurrences of `separator`; an empty text gives one
// empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (auto piece : std::views::split(text, separator)) {
    pieces.emplace_back(piece.begin(), piece.end());
  }
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

// The one-time-code flag a query asks for.
std::expected<bool, ParseError> ParseQuery(std::string_view query) {
  std::vector<std::string_view> pieces = Split(query, '=');
  // The count must be settled before pieces[1] is read: "attribute" gives one piece and
  // "attribute=a=b" three, and both are refused.
  if (!AllAllowed(pieces) || pieces.size() != 2) return std::unexpected(ParseError::InvalidFormat);
  if (pieces[0] != kQueryKey) return std::unexpected(ParseError::InvalidQueryKey);
  // The comparison is case-sensitive, so "attribute=TOTP" gives InvalidQueryValue.
  if (pieces[1] != "totp" && pieces[1] != "otp") {
    return std::unexpected(ParseError::InvalidQueryValue);
  }
  return true;
}

}  // namespace

void format_loggable(std::string& out, ParseError error) {
  switch (error) {
    case ParseError::InvalidPrefix:
      out += "secret reference is not prefixed with \"zq://\"";
      return;
    case ParseError::InvalidFormat:
      out +=
          "secret reference has invalid format - must be "
          "\"zq://<vault>/<item>/[section/]field[?attribute=<attribute-value>]\"";
      return;
    case ParseError::InvalidQueryKey:
      out += "secret reference has invalid query parameter key";
      return;
    case ParseError::InvalidQueryValue:
      out += "secret reference has invalid query parameter value}";
      return;
    case ParseError::InvalidCharacter:
      out +=
          "invalid character in secret reference: secret references must only contain "
          "alphanumeric, _, . or - characters";
      return;
  }
}

std::expected<SecretReference, ParseError> parse(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::unexpected(ParseError::InvalidPrefix);

  std::vector<std::string_view> path_and_query = Split(text.substr(kScheme.size()), '?');
  // A second '?' makes three pieces and is reported as a bad character, not as a bad format.
  if (path_and_query.size() > 2) return std::unexpected(ParseError::InvalidCharacter);

  bool attribute = false;
  if (path_and_query.size() == 2) {
    std::expected<bool, ParseError> flag = ParseQuery(path_and_query[1]);
    if (!flag) return std::unexpected(flag.error());
    attribute = *flag;
  }

  std::vector<std::string_view> segments = Split(path_and_query[0], '/');
  if (!AllAllowed(segments)) return std::unexpected(ParseError::InvalidCharacter);

  SecretReference reference{.attribute = attribute};
  // The count alone tells whether there is a section: "v/i/f" has none, and in "v/i/s/f" it is
  // "s".
  switch (segments.size()) {
    case 3:
      reference.field = segments[2];
      break;
    case 4:
      reference.section = std::string(segments[2]);
      reference.field = segments[3];
      break;
    default:
      return std::unexpected(ParseError::InvalidFormat);
  }
  reference.vault = segments[0];
  reference.item = segments[1];
  return reference;
}

// Tests the shape only. A vault or item title of 26 lower-case letters or digits passes as well,
// so callers need a search by name to fall back on.
bool is_valid_uuid(std::string_view text) {
  constexpr std::size_t kIdentifierLength = 26;
  return text.size() == kIdentifierLength && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
         });
}

}  // namespace zq_secret_reference
