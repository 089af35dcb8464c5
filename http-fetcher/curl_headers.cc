/*
 * Turns the header map into the text lines libcurl takes, one per entry, then adds lines that
 * suppress libcurl's own defaults where the caller set none.
 */
#include "http-fetcher/curl_headers.h"

#include <algorithm>
#include <string_view>

namespace zq_client_fetcher {
namespace {

bool equals_ignoring_case(std::string_view left, std::string_view right) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(left, right, [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

HeaderLines curl_header_lines(const zq_http_fetcher::Headers& headers) {
  HeaderLines lines;
  lines.reserve(headers.size() + 2);
  bool has_expect = false;
  bool has_content_type = false;
  for (const auto& [name, value] : headers) {
    zq_http_fetcher::HeaderText& line = lines.emplace_back();
    line.reserve(name.size() + value.size() + 2);
    line += name.view();
    // libcurl reads a name with nothing after the colon as an order to remove that header, so an
    // empty value needs the semicolon form.
    if (value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += value.view();
    }
    has_expect = has_expect || equals_ignoring_case(name.view(), "Expect");
    has_content_type = has_content_type || equals_ignoring_case(name.view(), "Content-Type");
  }
  // The name test ignores letter case, so a caller's "expect" also keeps this line out.
  if (!has_expect) lines.emplace_back("Expect:");
  if (!has_content_type) lines.emplace_back("Content-Type:");
  return lines;
}

}  // namespace zq_client_fetcher
