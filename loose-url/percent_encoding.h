#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loose-url/text.h"

namespace zq_url {

// The byte sets that the URL parser percent-encodes in each part of a URL.
// Every set holds the C0 controls and all bytes from 0x7F up, so the UTF-8
// form of any non-ASCII character is always encoded byte by byte.
enum class EncodeSet {
  kC0Control,     // opaque hosts and opaque paths
  kFragment,      // fragments
  kQuery,         // queries of non-special URLs
  kSpecialQuery,  // queries of http, https, ws, wss, ftp and file URLs
  kPath,          // path segments
  kUserinfo,      // user names and passwords
};

// Appends `input` to `out`, writing every byte of `set` as "%XX" (upper-case
// hexadecimal) and every other byte unchanged.
void percent_encode_into(std::string_view input, EncodeSet set, Text& out);

// Decodes every "%" followed by two hexadecimal digits into that byte; any
// other "%" stays as it is. The result is bytes and need not be UTF-8.
Text percent_decode(std::string_view input);

// Like `percent_decode`, but gives nothing when the decoded bytes are not
// well-formed UTF-8.
std::optional<Text> percent_decode_utf8(std::string_view input);

// Reads `input` as application/x-www-form-urlencoded data (a URL's query
// without its "?"): pairs split at "&" (empty pieces skipped), name and value
// split at the first "=", "+" read as a blank, percent escapes decoded, and
// bytes that are not UTF-8 replaced by U+FFFD. Pairs keep their order and
// repeated names are all kept.
FormPairs parse_form_urlencoded(std::string_view input);

}  // namespace zq_url
