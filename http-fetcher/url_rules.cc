/*
 * Decides which URLs may be requested, at the start of a request and at a redirect.
 * check_request_url and decide_redirect both get a lower-case scheme from parse_scheme, which runs
 * libcurl's URL parser, and test it with is_web_scheme. Refusals come back as ClientError values.
 * Nothing is kept between calls, so the caller counts the redirects and passes the number in.
 */
#include "http-fetcher/url_rules.h"

#include <curl/curl.h>

#include <memory>

namespace zq_client_fetcher {
namespace {

using zq_http_fetcher::ClientError;
using zq_http_fetcher::Method;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The lower-case scheme of an absolute URL, or the parser's complaint.
struct ParsedScheme {
  std::optional<std::string> scheme;
  std::string problem;
};

ParsedScheme parse_scheme(const std::string& url) {
  // c_str() ends at the first NUL for libcurl, which would then check a shorter text than the one
  // the caller holds.
  if (url.find('\0') != std::string::npos) return {std::nullopt, "URL holds a NUL byte"};
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return {std::nullopt, "out of memory"};
  if (CURLUcode code =
          curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return {std::nullopt, curl_url_strerror(code)};
  }
  char* scheme = nullptr;
  if (CURLUcode code = curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0);
      code != CURLUE_OK) {
    return {std::nullopt, curl_url_strerror(code)};
  }
  std::string lowered(scheme);
  curl_free(scheme);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return {std::move(lowered), ""};
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

RefuseRedirect refuse(const std::string& target, std::string_view reason) {
  std::string message = "error following redirect for url (" + target + "): ";
  message += reason;
  return RefuseRedirect{ClientError(ClientError::Kind::Redirect, std::move(message), target)};
}

}  // namespace

std::optional<ClientError> check_request_url(const std::string& url) {
  ParsedScheme parsed = parse_scheme(url);
  if (!parsed.scheme) {
    return ClientError(ClientError::Kind::Builder, "builder error: " + parsed.problem, url);
  }
  if (!is_web_scheme(*parsed.scheme)) {
    return ClientError(ClientError::Kind::Builder, "builder error: URL scheme is not allowed", url);
  }
  return std::nullopt;
}

RedirectDecision decide_redirect(std::string_view current_url, long status,
                                 const std::optional<std::string>& location, const Method& method,
                                 int followed) {
  const bool changes_to_get = status == 301 || status == 302 || status == 303;
  const bool keeps_method = status == 307 || status == 308;
  // Tested before the limit, so a 304, or a 302 without a location, is still a final answer after
  // ten redirects.
  if (!location || !(changes_to_get || keeps_method)) return KeepAnswer{};

  // With followed == 9 the tenth redirect still goes out; with 10 the next one is refused.
  if (followed >= kMaxRedirects) return refuse(*location, "too many redirects");
  ParsedScheme target = parse_scheme(*location);
  if (!target.scheme || !is_web_scheme(*target.scheme)) {
    return refuse(*location, "redirect to a URL whose scheme is not http or https");
  }
  ParsedScheme current = parse_scheme(std::string(current_url));
  if (current.scheme == "https" && *target.scheme == "http") {
    return refuse(*location, "redirect from https to http");
  }

  if (keeps_method || method == Method::kGet || method == Method::kHead) {
    // The target is passed on as received; the lowered scheme serves the checks alone. A GET stays
    // a GET after 302 and 307 alike, but keep_body is true just for the 307.
    return FollowRedirect{*location, method, keeps_method};
  }
  return FollowRedirect{*location, Method::kGet, false};
}

}  // namespace zq_client_fetcher
