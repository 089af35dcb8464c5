/*
 * Runs tables of inputs through the two URL helpers: format_url must join its parts without
 * changing them, and is_path_identifier must refuse text that could change the path.
 */
#include "zq-q4-client/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zq_q4_client {
namespace {

struct FormatUrlCase {
  std::string_view base;
  std::vector<std::string_view> segments;
  std::vector<QueryPair> query;
  std::string_view expected;
};

TEST(FormatUrl, JoinsBaseSegmentsAndQueryUnchanged) {
  // The rows show what is left to the caller: a space or "&" in a value and a lone "%" come out as
  // given, and an empty pair still gives "=".
  const FormatUrlCase cases[] = {
      {"https://a.example/",
       {"api", "v2", "auth", "verify"},
       {},
       "https://a.example/api/v2/auth/verify?"},
      {"https://a.example/", {}, {}, "https://a.example/?"},
      {"https://a.example", {"api"}, {}, "https://a.exampleapi?"},  // nothing put in between
      {"https://a.example/",
       {"x"},
       {{"k", "v"}, {"a", "b c&d"}},
       "https://a.example/x?k=v&a=b c&d"},
      {"b/", {"a b", "%"}, {{"", ""}}, "b/a b/%?="},
  };
  for (const FormatUrlCase& c : cases) {
    EXPECT_EQ(format_url(c.base, c.segments, c.query), c.expected) << c.expected;
  }
}

TEST(IsPathIdentifier, AcceptsLettersDigitsDashAndUnderscoreOnly) {
  for (std::string_view text :
       {"abcdefghijklmnopqrstuvwxyz", "0123456789", "ABCxyz", "device-2", "a_b", "-"}) {
    EXPECT_TRUE(is_path_identifier(text)) << text;
  }
  using namespace std::string_view_literals;
  // The sv suffix keeps all three bytes of "a\0b". Made from a plain literal, the view would end
  // at the zero byte and hold just "a", which is accepted.
  for (std::string_view text : {""sv, "."sv, ".."sv, "a/b"sv, "a?b"sv, "a#b"sv, "a%2Fb"sv, "a b"sv,
                                "a.b"sv, "\xc3\xa9"sv, "a\0b"sv, "a\\b"sv, "a\tb"sv, "~"sv}) {
    EXPECT_FALSE(is_path_identifier(text)) << text;
  }
}

}  // namespace
}  // namespace zq_q4_client
