/*
 * Table-driven tests of the text that JSON errors, HTTP statuses and HTTP client errors take in
 * logs. The JSON test sets the redaction variable through a scoped guard and then asks for the
 * replacement text. The HTTP tests hand their inputs to formatters that append to a fresh string,
 * and compare the whole string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/zq-log/http_forms.h"
#include "foundation/zq-log/json_error_form.h"
#include "foundation/zq-log/tests/env_guard.h"

namespace zq_log::loggable {
namespace {

TEST(JsonErrorFormTest, RedactsDataAndIoErrorsUnlessLifted) {
  using E = JsonErrorClass;
  struct Case {
    // Nothing means the variable is unset, which is a different input from an empty value.
    std::optional<std::string> variable;
    E error_class;
    // Nothing means that no replacement text applies, as for syntax errors even when the variable
    // is unset.
    std::optional<std::string_view> redaction;
  };
  // Words match inside longer ones: "ratio" lifts Io through its "io", and "wallet" lifts it
  // through its "all".
  const Case cases[] = {
      {std::nullopt, E::Data, "<redacted json data error>"},
      {std::nullopt, E::Io, "<redacted io error>"},
      {std::nullopt, E::Syntax, std::nullopt},
      {"JSON", E::Data, "<redacted json data error>"},
      {"json", E::Data, std::nullopt},
      {"json", E::Io, std::nullopt},
      {"io", E::Data, "<redacted json data error>"},
      {"io", E::Io, std::nullopt},
      {"ratio", E::Io, std::nullopt},
      {"1", E::Data, std::nullopt},
      {"wallet", E::Io, std::nullopt},
      {"", E::Data, "<redacted json data error>"},
      {"", E::Syntax, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("<unset>"));
    // The guard is made before the redaction is computed and lives to the end of the row.
    testing_support::ScopedUnredactValue variable(c.variable);
    EXPECT_EQ(json_error_redaction(c.error_class), c.redaction) << static_cast<int>(c.error_class);
  }
}

TEST(HttpFormsTest, StatusCodesPrintWithTheirReasonPhrase) {
  const std::pair<std::uint16_t, std::string_view> cases[] = {
      {401, "401 Unauthorized"},          {404, "404 Not Found"},
      {500, "500 Internal Server Error"}, {200, "200 OK"},
      {599, "599 <unknown status code>"}, {999, "999 <unknown status code>"},
  };
  for (const auto& [code, expected] : cases) {
    std::string out;
    http::format_status(out, code);
    EXPECT_EQ(out, expected);
  }
}

TEST(HttpFormsTest, ClientErrorsHideTheUrl) {
  using K = http::ClientErrorKind;
  const std::string_view url = "https://example.test/api/v1/vault/abc";
  // The URL occurs twice, so replacing only its first occurrence would fail the test.
  const std::string description =
      "error sending request for url (https://example.test/api/v1/vault/abc): "
      "https://example.test/api/v1/vault/abc refused";
  struct Case {
    K kind;
    // Without a URL there is nothing to search for, so the description is expected back unchanged.
    std::optional<std::string_view> url;
    std::string_view expected;
  };
  const Case cases[] = {
      {K::Request, url, "error sending request for url (<redacted URL>): <redacted URL> refused"},
      {K::Redirect, url, "error sending request for url (<redacted URL>): <redacted URL> refused"},
      {K::Request, std::nullopt, description},
      {K::Builder, url, "bad data provided to builder"},
      {K::Body, url, "request or response body error"},
      {K::Decode, url, "error decoding response body"},
  };
  for (const Case& c : cases) {
    std::string out;
    http::format_client_error(out, c.kind, description, c.url);
    EXPECT_EQ(out, c.expected);
  }
}

}  // namespace
}  // namespace zq_log::loggable
