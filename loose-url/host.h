#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "loose-url/parse_error.h"
#include "loose-url/text.h"

namespace zq_url {

// What a URL's host is.
enum class HostKind {
  kDomain,  // a domain of a special URL: lower-cased ASCII, international names in punycode
  kIpv4,    // an IPv4 address, serialised as four decimal numbers
  kIpv6,    // an IPv6 address, serialised compressed inside "[" and "]"
  kOpaque,  // the host of a non-special URL (e.g. "otpauth://totp/"): kept as written,
            // only C0 controls and non-ASCII percent-encoded, letter case kept
  kEmpty,   // an empty host, as in "file:///tmp" or "sc:///x"
};

struct Host {
  HostKind kind;
  Text serialized;  // the host as it appears in the URL's serialisation
};

// Parses the host text between the authority's "@" (if any) and its port or
// path. `is_special` tells whether the URL's scheme is one of http, https, ws,
// wss, ftp or file: their hosts are domains or IP addresses, other schemes'
// hosts are opaque (or bracketed IPv6 addresses). An empty `input` gives an
// empty host; callers reject it where the scheme needs a host.
std::expected<Host, ParseError> parse_host(std::string_view input, bool is_special);

}  // namespace zq_url
