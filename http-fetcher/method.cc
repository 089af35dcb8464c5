/*
 * Builds Method values by two routes: an enumerator maps to its fixed text, while free text must
 * first pass the token check. Both store a plain string, so from_text("GET") equals Method::kGet.
 */
#include "http-fetcher/method.h"

#include <algorithm>

#include "foundation/unreachable/unreachable.h"

namespace zq_http_fetcher {
namespace {

bool is_token_char(unsigned char c) {
  // Explicit ASCII ranges keep the result independent of the locale, and bytes from 128 up fail.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view standard_text(Method::Standard standard) {
  switch (standard) {
    case Method::kGet:
      return "GET";
    case Method::kHead:
      return "HEAD";
    case Method::kPost:
      return "POST";
    case Method::kPut:
      return "PUT";
    case Method::kDelete:
      return "DELETE";
    case Method::kConnect:
      return "CONNECT";
    case Method::kOptions:
      return "OPTIONS";
    case Method::kTrace:
      return "TRACE";
    case Method::kPatch:
      return "PATCH";
  }
  // Reached only if the argument holds a value outside the enumerators.
  zq_unreachable::unreachable("a standard HTTP method without a text");
}

}  // namespace

bool is_token(std::string_view text) {
  // all_of is true for an empty range, so emptiness needs its own test.
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return is_token_char(static_cast<unsigned char>(c));
  });
}

Method::Method(Standard standard) : text_(standard_text(standard)) {}

std::optional<Method> Method::from_text(std::string_view text) {
  if (!is_token(text)) return std::nullopt;
  return Method(std::string(text));
}

}  // namespace zq_http_fetcher
