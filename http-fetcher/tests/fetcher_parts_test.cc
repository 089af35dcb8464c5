/*
 * Checks the fetcher's small rule functions directly, with literal inputs and expected results:
 * method parsing, header validation, the header lines given to libcurl, error texts, the search
 * for CA certificates, and the URL and redirect rules. The tests share no state and can run in any
 * order. The larger ones walk a table of local Case rows, so a new rule is usually covered by
 * adding a row. Many expectations compare loggable text, which makes the exact wording of errors,
 * and the hiding of URLs in them, part of what is tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/zq-log/loggable.h"
#include "http-fetcher/ca_locations.h"
#include "http-fetcher/curl_headers.h"
#include "http-fetcher/error.h"
#include "http-fetcher/method.h"
#include "http-fetcher/request_headers.h"
#include "http-fetcher/url_rules.h"

namespace zq_http_fetcher {
namespace {

using zq_log::loggable::loggable_text;

TEST(MethodTest, StandardMethodsAndTokensCompareByText) {
  EXPECT_EQ(Method(Method::kGet).text(), "GET");
  EXPECT_EQ(Method(Method::kPatch).text(), "PATCH");
  EXPECT_EQ(Method::from_text("DELETE"), Method(Method::kDelete));
  // An empty optional also differs from kGet, so this line holds whether "get" is rejected or kept
  // as a separate method.
  EXPECT_NE(Method::from_text("get"), Method(Method::kGet));  // methods are case-sensitive
  EXPECT_EQ(Method::from_text("M-SEARCH")->text(), "M-SEARCH");
  // Each string breaks the token rule differently: no characters, a trailing space, parentheses, a
  // line break, a colon. The line break matters most, since a method is written into the request
  // line and could otherwise end it early.
  for (const char* invalid : {"", "GET ", "BAD(METHOD)", "GE\nT", "X:Y"}) {
    EXPECT_EQ(Method::from_text(invalid), std::nullopt) << invalid;
  }
  EXPECT_EQ(loggable_text(Method(Method::kPut)), "PUT");
}

TEST(RequestHeadersTest, NamesMustBeTokensAndValuesFreeOfControlBytes) {
  for (const char* name : {"X-Custom", "zq-data-consistency", "a!#$%&'*+-.^_`|~9"}) {
    EXPECT_TRUE(is_valid_header_name(name)) << name;
  }
  // The last name is a two-byte UTF-8 letter: bytes above 0x7f are refused in names, although the
  // values below accept them.
  for (const char* name : {"", "Bad Name", "X:Y", "X\tY", "X\"Y", "X(Y)", "\xc3\xa9"}) {
    EXPECT_FALSE(is_valid_header_name(name)) << name;
  }
  EXPECT_TRUE(is_valid_header_value(""));
  EXPECT_TRUE(is_valid_header_value("a b\tc ~"));
  EXPECT_TRUE(is_valid_header_value("\x80\xff\xc3\xa9"));
  // Tab (9) is the one byte below 32 that a value may hold. Byte 0 is really tested too, because
  // appending a char to std::string stores the NUL instead of ending the text.
  for (int byte = 0; byte < 32; ++byte) {
    if (byte == '\t') continue;
    EXPECT_FALSE(is_valid_header_value(std::string("a") + static_cast<char>(byte))) << byte;
  }
  // DEL (0x7f) is a control byte that lies above the loop's range, just after the accepted '~'
  // (0x7e), so it needs its own check.
  EXPECT_FALSE(is_valid_header_value("\x7f"));
}

TEST(RequestHeadersTest, FirstInvalidEntryNamesTheProblem) {
  EXPECT_EQ(find_header_problem({}), std::nullopt);
  EXPECT_EQ(find_header_problem({{"A", "1"}, {"B", ""}}), std::nullopt);
  // Both entries are bad, and the first one decides: "1\n" is reported before the space in "B c"
  // is.
  EXPECT_EQ(find_header_problem({{"A", "1\n"}, {"B c", "2"}}), HeaderProblem::InvalidValue);
  // Within one entry the name is checked before the value, so a pair with both faults gives
  // InvalidName.
  EXPECT_EQ(find_header_problem({{"A b", "1\n"}}), HeaderProblem::InvalidName);
}

// In libcurl's header list, "Name:" with nothing after it removes a header libcurl would add
// itself, while "Name;" sends a header with an empty value. That is why an empty X-Empty becomes
// "X-Empty;" and the two suppressing lines end in a colon.
TEST(CurlHeadersTest, LinesKeepValuesAndSuppressLibcurlDefaults) {
  using zq_client_fetcher::curl_header_lines;
  using Lines = zq_client_fetcher::HeaderLines;
  EXPECT_EQ(curl_header_lines({}), (Lines{"Expect:", "Content-Type:"}));
  EXPECT_EQ(curl_header_lines({{"X-A", "1"}, {"X-Empty", ""}}),
            (Lines{"X-A: 1", "X-Empty;", "Expect:", "Content-Type:"}));
  // A caller's own Content-Type or Expect, in any letter case, is kept alone.
  EXPECT_EQ(curl_header_lines({{"content-type", "application/json"}, {"EXPECT", "x"}}),
            (Lines{"EXPECT: x", "content-type: application/json"}));
}

TEST(ErrorTest, TextsOfEveryVariant) {
  using Kind = ClientError::Kind;
  // Passed both inside the message and as the error's URL, so the rows can show that the text is
  // searched for it and that each occurrence is replaced.
  const std::string url = "https://host.example/api/v1/vault/abc";
  struct Case {
    Error error;
    std::string text;
  };
  // The Builder row loses its whole message, not just the URL, and the Redirect row has two
  // occurrences replaced. Both HeaderParse problems share one text, so the log does not tell them
  // apart. Code 450 has no known reason phrase and gets the placeholder.
  const Case cases[] = {
      {Error::Transport{ClientError(Kind::Request,
                                    "error sending request for url (" + url + "): timed out", url)},
       "error issuing the request with libcurl: error sending request for url (<redacted URL>): "
       "timed out"},
      {Error::Transport{ClientError(Kind::Builder, "builder error: " + url, url)},
       "error issuing the request with libcurl: bad data provided to builder"},
      {Error::Transport{ClientError(Kind::Redirect, url + " then " + url, url)},
       "error issuing the request with libcurl: <redacted URL> then <redacted URL>"},
      {Error::HeaderParse{HeaderProblem::InvalidName}, "error parsing request header"},
      {Error::HeaderParse{HeaderProblem::InvalidValue}, "error parsing request header"},
      {Error::UnexpectedHttpStatus{401}, "unexpected http status: 401 Unauthorized"},
      {Error::UnexpectedHttpStatus{503}, "unexpected http status: 503 Service Unavailable"},
      {Error::UnexpectedHttpStatus{450}, "unexpected http status: 450 <unknown status code>"},
      {Error::InvalidHttpStatus{}, "invalid http status"},
      {Error::Internal{std::string(kSendTaskLostText)},
       "internal error: failed to complete fetcher I/O task for sending http request"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(loggable_text(c.error), c.text);
  }
  EXPECT_EQ(Error(Error::UnexpectedHttpStatus{401}).unexpected_status(), 401);
  EXPECT_EQ(Error(Error::InvalidHttpStatus{}).unexpected_status(), std::nullopt);
}

TEST(CaLocationsTest, EnvironmentFirstThenTheFirstExistingSystemPlace) {
  using zq_client_fetcher::CaLocations;
  using zq_client_fetcher::find_ca_locations;
  struct Case {
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::set<std::string> dirs;
    CaLocations expected;
  };
  // File and directory are looked up independently: with SSL_CERT_FILE set, the directory still
  // comes from the system places. In the second row two bundles exist and the /etc/pki one wins
  // over /etc/ssl/cert.pem, which fixes their order of preference.
  const Case cases[] = {
      {{},
       {"/etc/ssl/certs/ca-certificates.crt"},
       {"/etc/ssl/certs"},
       {"/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs"}},
      {{},
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"},
       {"/etc/pki/tls/certs"},
       {"/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/tls/certs"}},
      {{}, {}, {}, {std::nullopt, std::nullopt}},
      // Set variables are taken as they are, existing or not.
      {{{"SSL_CERT_FILE", "/tmp/test-ca.pem"}},
       {"/etc/ssl/certs/ca-certificates.crt"},
       {"/etc/ssl/certs"},
       {"/tmp/test-ca.pem", "/etc/ssl/certs"}},
      {{{"SSL_CERT_DIR", "/opt/certs"}}, {}, {"/etc/ssl/certs"}, {std::nullopt, "/opt/certs"}},
      // An empty variable counts as unset.
      {{{"SSL_CERT_FILE", ""}}, {"/etc/ssl/cert.pem"}, {}, {"/etc/ssl/cert.pem", std::nullopt}},
  };
  for (const Case& c : cases) {
    // The environment and both existence checks are passed in as callbacks, so the result depends
    // on the row and not on the machine running the test.
    const CaLocations found = find_ca_locations(
        [&](const char* name) -> std::optional<std::string> {
          auto it = c.env.find(name);
          // Absent gives nullopt, while a variable set to "" is returned as an empty string; the
          // last row needs that difference to reach the function.
          if (it == c.env.end()) return std::nullopt;
          return it->second;
        },
        [&](const std::string& path) { return c.files.contains(path); },
        [&](const std::string& path) { return c.dirs.contains(path); });
    EXPECT_EQ(found.file, c.expected.file);
    EXPECT_EQ(found.dir, c.expected.dir);
  }
}

TEST(UrlRulesTest, OnlyAbsoluteHttpAndHttpsUrlsAreSent) {
  using zq_client_fetcher::check_request_url;
  for (const char* url : {"http://127.0.0.1:8080/a?b=c", "https://host.example/", "HTTPS://h/"}) {
    EXPECT_EQ(check_request_url(url).has_value(), false) << url;
  }
  for (const char* url : {"", "host.example/path", "/path", "ftp://h/", "file:///etc/hosts",
                          "http://", "http://h/ space"}) {
    const auto error = check_request_url(url);
    // ASSERT leaves the test here, because the next line dereferences the optional.
    ASSERT_TRUE(error.has_value()) << url;
    EXPECT_EQ(loggable_text(*error), "bad data provided to builder");
  }
  EXPECT_TRUE(check_request_url(std::string("http://h/\0x", 10)).has_value());
}

TEST(UrlRulesTest, RedirectDecisions) {
  using namespace zq_client_fetcher;
  const std::string http = "http://h/a";
  const std::string https = "https://h/a";
  struct Case {
    std::string current;
    long status;
    std::optional<std::string> location;
    Method method;
    int followed;
    // "keep", "follow <METHOD> <keeps body>" or the refusal's loggable text.
    std::string expected;
  };
  const std::string refused = "error following redirect for url (<redacted URL>): ";
  // 301, 302 and 303 turn the method into GET and drop the body, except that HEAD stays HEAD; 307
  // and 308 keep both. With 9 redirects followed a tenth is allowed, with 10 the next is refused.
  // Going from http to https is fine, the reverse is refused, even with the scheme in capitals. A
  // 302 without a location, and 300, 304 or 200 with one, leave the answer as it is.
  const Case cases[] = {
      {http, 302, "http://h/b", Method::kGet, 0, "follow GET 0"},
      {http, 301, "http://h/b", Method::kPost, 0, "follow GET 0"},
      {http, 302, "http://h/b", Method::kPut, 0, "follow GET 0"},
      {http, 303, "http://h/b", Method::kPatch, 0, "follow GET 0"},
      {http, 303, "http://h/b", Method::kHead, 0, "follow HEAD 0"},
      {http, 307, "http://h/b", Method::kPost, 0, "follow POST 1"},
      {http, 308, "https://h/b", Method::kDelete, 9, "follow DELETE 1"},
      {http, 302, "https://other/b", Method::kGet, 0, "follow GET 0"},
      {https, 302, "https://h/b", Method::kGet, 0, "follow GET 0"},
      {http, 302, "http://h/b", Method::kGet, 10, refused + "too many redirects"},
      {https, 302, "http://h/b", Method::kGet, 0, refused + "redirect from https to http"},
      {https, 307, "HTTP://h/b", Method::kPost, 0, refused + "redirect from https to http"},
      {http, 302, "ftp://h/b", Method::kGet, 0,
       refused + "redirect to a URL whose scheme is not http or https"},
      {http, 302, "file:///etc/passwd", Method::kGet, 0,
       refused + "redirect to a URL whose scheme is not http or https"},
      {http, 302, std::nullopt, Method::kGet, 0, "keep"},
      {http, 300, "http://h/b", Method::kGet, 0, "keep"},
      {http, 304, "http://h/b", Method::kGet, 0, "keep"},
      {http, 200, "http://h/b", Method::kGet, 0, "keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current + " " + std::to_string(c.status) + " " + c.location.value_or("-"));
    const RedirectDecision decision =
        decide_redirect(c.current, c.status, c.location, c.method, c.followed);
    // The decision holds one of three alternatives, so one branch below fills this in; an empty
    // text in a failure means none matched.
    std::string described;
    if (std::holds_alternative<KeepAnswer>(decision)) described = "keep";
    if (const auto* follow = std::get_if<FollowRedirect>(&decision)) {
      // Comparing with the location unchanged works because the followed rows all give absolute
      // URLs. Dereferencing it is fine too, as the row without a location expects "keep".
      EXPECT_EQ(follow->url, *c.location);
      described = "follow " + follow->method.text() + (follow->keep_body ? " 1" : " 0");
    }
    if (const auto* refuse = std::get_if<RefuseRedirect>(&decision)) {
      described = loggable_text(refuse->error);
      EXPECT_EQ(refuse->error.kind(), ClientError::Kind::Redirect);
    }
    EXPECT_EQ(described, c.expected);
  }
}

}  // namespace
}  // namespace zq_http_fetcher
