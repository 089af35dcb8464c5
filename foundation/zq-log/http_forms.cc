/*
 * Turns HTTP status codes and client errors into text for logs, appending to a string the caller
 * supplies. Status text comes from a fixed table of reason phrases. Client errors become either a
 * fixed phrase, which ignores the description, or the description with the request's URL cut out.
 */
#include "foundation/zq-log/http_forms.h"

#include <algorithm>
#include <utility>

namespace zq_log::loggable::http {
namespace {

// The registered reason phrases (RFC 9110 and the other registrations).
constexpr std::pair<std::uint16_t, std::string_view> kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::optional<std::string_view> canonical_reason(std::uint16_t code) {
  // A linear search, so the order of the table does not affect the result. Codes in its gaps, such
  // as 306, give nullopt.
  for (const auto& [known, reason] : kReasons) {
    if (known == code) return reason;
  }
  return std::nullopt;
}

void format_status(std::string& out, std::uint16_t code) {
  out += std::to_string(code);
  out += ' ';
  // The number is written either way, so an unlisted code stays identifiable: 299 gives "299
  // <unknown status code>".
  out += canonical_reason(code).value_or("<unknown status code>");
}

void format_client_error(std::string& out, ClientErrorKind kind, std::string_view description,
                         std::optional<std::string_view> url) {
  // There is no default case, so a compiler that checks switches can point out a newly added kind
  // that is not handled here.
  switch (kind) {
    case ClientErrorKind::Builder:
      out += "bad data provided to builder";
      return;
    case ClientErrorKind::Body:
      out += "request or response body error";
      return;
    case ClientErrorKind::Decode:
      out += "error decoding response body";
      return;
    // These kinds keep their description and go on to the URL replacement below.
    case ClientErrorKind::Request:
    case ClientErrorKind::Redirect:
    case ClientErrorKind::Status:
    case ClientErrorKind::Upgrade:
      break;
  }
  // An empty url must not reach the loop: find would match it at start, start would not advance,
  // and the loop would never end.
  if (!url || url->empty()) {
    out += description;
    return;
  }
  std::size_t start = 0;
  // Copies the text before each match, writes the marker, and resumes just past the match. With
  // url "u/x" and description "GET u/x: u/x gone", matches at 4 and 9 move start to 7 and 12, and
  // the result is "GET <redacted URL>: <redacted URL> gone".
  for (std::size_t found; (found = description.find(*url, start)) != std::string_view::npos;
       start = found + url->size()) {
    out += description.substr(start, found - start);
    out += "<redacted URL>";
  }
  // Appends what follows the last match, or the whole description when the url does not occur in
  // it.
  out += description.substr(start);
}

}  // namespace zq_log::loggable::http
