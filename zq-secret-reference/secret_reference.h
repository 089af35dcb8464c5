#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The syntax of a secret reference:
//
//   zq://<vault>/<item>/[section/]field[?attribute=<attribute-value>]
//
// Each path segment names its vault, item, section or field by identifier
// or by title. Nothing is trimmed, decoded or case-folded here.
namespace zq_secret_reference {

// A parsed reference: copies of the segments.
struct SecretReference {
  std::string vault{};
  std::string item{};
  std::string field{};
  std::optional<std::string> section{};  // present with four segments
  bool attribute = false;                // the query asks for the one-time code

  friend bool operator==(const SecretReference&, const SecretReference&) = default;
};

// Why a reference text did not parse. The loggable text is the message
// the host reads; no variant carries data.
enum class ParseError {
  InvalidPrefix,
  InvalidFormat,
  InvalidQueryKey,
  InvalidQueryValue,
  InvalidCharacter,
};

void format_loggable(std::string& out, ParseError error);

// Parses `text`. Segments and query may hold only ASCII letters, digits,
// "-", "." , "_" and the blank; segments may be empty. When the text has
// faults in both its query and its path, the query's fault is reported.
std::expected<SecretReference, ParseError> parse(std::string_view text);

// True when `text` has the form of a vault or item identifier: exactly 26
// bytes, each an ASCII digit or lower-case ASCII letter.
bool is_valid_uuid(std::string_view text);

}  // namespace zq_secret_reference
