#pragma once

#include <string_view>

namespace zq_url {

// Why a text is not a URL. The texts never include the input, which may hold
// a secret (a one-time-password URL carries its key in the query).
enum class ParseError {
  kRelativeUrlWithoutBase,      // "relative URL without a base"
  kRelativeUrlWithOpaqueBase,   // "relative URL with a base that cannot be a base"
  kEmptyHost,                   // "empty host"
  kInvalidHostCharacter,        // "invalid host character"
  kInvalidInternationalDomain,  // "invalid international domain name"
  kInvalidIpv4Address,          // "invalid IPv4 address"
  kInvalidIpv6Address,          // "invalid IPv6 address"
  kInvalidPort,                 // "invalid port number"
};

// The error's display text (listed beside each variant above).
std::string_view message(ParseError error);

}  // namespace zq_url
