/*
 * Joins URL parts by plain appending and checks identifiers for the path against a fixed set of
 * bytes.
 */
#include "zq-q4-client/url.h"

namespace zq_q4_client {

std::string format_url(std::string_view base, std::span<const std::string_view> segments,
                       std::span<const QueryPair> query) {
  std::string url(base);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Written before every segment but the first, so "x" and "y" give "x/y" with no slash at
    // either end.
    if (i != 0) url += '/';
    url += segments[i];
  }
  url += '?';
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (i != 0) url += '&';
    url += query[i].first;
    url += '=';
    url += query[i].second;
  }
  return url;
}

bool is_path_identifier(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    // Explicit ranges do not depend on the locale, and a byte above 0x7F, as in non-ASCII UTF-8
    // text, fails them whether char is signed or not.
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace zq_q4_client
