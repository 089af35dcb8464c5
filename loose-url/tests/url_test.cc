/*
 * Runs the URL parser, the percent and form decoders and the loose parser over tables of inputs,
 * and compares each result with the expected parts or error. The long tables come in through
 * url_cases.inc, which is included in the middle of the code because its rows need the row types
 * declared just above it. The table loops name the row in a trace or a streamed message, so a
 * failure points at its input. Results are checked with ASSERT before they are dereferenced in the
 * loops, since EXPECT would carry on and read an absent value.
 */
#include "loose-url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loose-url/percent_encoding.h"

namespace zq_url {
namespace {

using namespace std::literals;

// One parser case. The parts are written as the web platform's URL object shows them, so protocol
// ends in ":" and a search or hash that isn't empty starts with its marker.
struct UrlCase {
  std::string_view input;
  // Tells a row without a base from one whose base is the empty string; base is read only when
  // this is true.
  bool has_base;
  std::string_view base;
  // When true, parsing has to fail and the fields after this one are not read.
  bool failure;
  std::string_view href;
  std::string_view protocol;
  std::string_view username;
  std::string_view password;
  std::string_view hostname;
  std::string_view port;
  std::string_view pathname;
  std::string_view search;
  std::string_view hash;
};

// One form-decoding case. The pairs are compared index by index, so their order and their repeats
// count.
struct FormCase {
  std::string_view query;
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
};

#include "loose-url/tests/url_cases.inc"

std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below as
    // controls; as unsigned values they are copied unchanged, so UTF-8 text stays readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x" + std::to_string(byte);
    } else {
      out += c;
    }
  }
  return out;
}

// "?" or "#" followed by the text, or nothing for an absent or empty part,
// the way the web platform's URL object shows them.
std::string with_marker(char marker, const std::optional<Text>& part) {
  // An absent part and an empty one both give "" here, so these columns can't tell them apart. The
  // href column can: serialising keeps a lone "?" or "#".
  if (!part || part->empty()) return "";
  return marker + std::string(part->view());
}

TEST(UrlTest, MatchesTheWebPlatformParser) {
  for (const UrlCase& c : kUrlCases) {
    SCOPED_TRACE("input: " + printable(c.input) +
                 (c.has_base ? " base: " + std::string(c.base) : ""));
    // A starting value only, since the type needs one; both branches below replace it.
    std::expected<Url, ParseError> url = std::unexpected(ParseError::kEmptyHost);
    if (c.has_base) {
      const auto base = Url::parse(c.base);
      // ASSERT leaves the whole test function, so a base that doesn't parse also ends the rows
      // after it.
      ASSERT_TRUE(base.has_value());
      url = base->join(c.input);
    } else {
      url = Url::parse(c.input);
    }
    if (c.failure) {
      // GoogleTest evaluates the streamed text only when the expectation fails, which is when url
      // holds a value, so the dereference is valid.
      EXPECT_FALSE(url.has_value()) << "parsed as " << printable(url->href().view());
      continue;
    }
    ASSERT_TRUE(url.has_value()) << message(url.error());
    EXPECT_EQ(url->href().view(), c.href);
    EXPECT_EQ(std::string(url->scheme().view()) + ":", c.protocol);
    EXPECT_EQ(url->username().view(), c.username);
    EXPECT_EQ(url->password().view(), c.password);
    // A URL without a host and one with an empty host both compare as "" here; TellsTheKindOfHost
    // tells them apart.
    EXPECT_EQ(url->host_str().value_or(""), c.hostname);
    // The port is absent when none is given and also when the scheme's default is given, so ":443"
    // on an https URL expects "".
    EXPECT_EQ(url->port() ? std::to_string(*url->port()) : "", c.port);
    EXPECT_EQ(url->path().view(), c.pathname);
    EXPECT_EQ(with_marker('?', url->query()), c.search);
    EXPECT_EQ(with_marker('#', url->fragment()), c.hash);

    // The serialisation is a fixed point: it parses back to itself.
    const auto again = Url::parse(url->href().view());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href().view(), url->href().view());
  }
}

TEST(UrlTest, FormDecodingMatchesTheWebPlatform) {
  for (const FormCase& c : kFormCases) {
    SCOPED_TRACE("query: " + std::string(c.query));
    const auto pairs = parse_form_urlencoded(c.query);
    // ASSERT rather than EXPECT, because the loop below uses the size of pairs to index c.pairs as
    // well.
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].first, c.pairs[i].first);
      EXPECT_EQ(pairs[i].second, c.pairs[i].second);
    }
  }
}

TEST(UrlTest, ReportsWhyAnInputFails) {
  const std::pair<std::string_view, ParseError> cases[] = {
      {"example.com/path", ParseError::kRelativeUrlWithoutBase},
      {"", ParseError::kRelativeUrlWithoutBase},
      {"http://", ParseError::kEmptyHost},
      {"http://user@/", ParseError::kEmptyHost},
      {"http://:80/", ParseError::kEmptyHost},
      {"http://a b/", ParseError::kInvalidHostCharacter},
      {"http://a%25b/", ParseError::kInvalidHostCharacter},
      {"sc://a<b/", ParseError::kInvalidHostCharacter},
      {"http://xn--a.example/", ParseError::kInvalidInternationalDomain},
      {"http://%ff/", ParseError::kInvalidInternationalDomain},
      {"http://1.2.3.256/", ParseError::kInvalidIpv4Address},
      {"http://foo.09/", ParseError::kInvalidIpv4Address},
      {"http://[1::2::3]/", ParseError::kInvalidIpv6Address},
      {"sc://[::1/", ParseError::kInvalidIpv6Address},
      {"http://example.com:65536/", ParseError::kInvalidPort},
      {"http://example.com:8a/", ParseError::kInvalidPort},
  };
  for (const auto& [input, error] : cases) {
    const auto url = Url::parse(input);
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_EQ(url.error(), error) << input << ": " << message(url.error());
  }
  // A base with an opaque path accepts only a reference that starts with "#", so joining "x" must
  // fail.
  const auto opaque_base = Url::parse("mailto:someone@example.com");
  ASSERT_TRUE(opaque_base.has_value());
  EXPECT_EQ(opaque_base->join("x").error(), ParseError::kRelativeUrlWithOpaqueBase);
}

TEST(UrlTest, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
  // The literal is split after \xFF because a hexadecimal escape takes in every hexadecimal digit
  // that follows, and the "b" would count as one.
  const auto url = Url::parse(
      "http://example.com/a\xFF"
      "b?\xC3#\xE2\x82");
  ASSERT_TRUE(url.has_value());
  // The stray 0xFF, the lone lead byte 0xC3 and the cut-off sequence E2 82 each become one U+FFFD,
  // whose UTF-8 form is EF BF BD.
  EXPECT_EQ(url->href(), "http://example.com/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD");
  EXPECT_EQ(Url::parse("http://a\xFF.com/").error(), ParseError::kInvalidInternationalDomain);
}

TEST(UrlTest, TellsTheKindOfHost) {
  const std::pair<std::string_view, std::optional<HostKind>> cases[] = {
      {"https://Example.com/", HostKind::kDomain},
      {"https://bücher.example/", HostKind::kDomain},
      {"https://0x7f.1/", HostKind::kIpv4},
      {"https://[::1]/", HostKind::kIpv6},
      {"otpauth://TOTP/x", HostKind::kOpaque},
      {"sc://1.2.3.4/", HostKind::kOpaque},
      {"sc://[::1]/", HostKind::kIpv6},
      {"file:///tmp", HostKind::kEmpty},
      {"sc:///x", HostKind::kEmpty},
      {"mailto:x@example.com", std::nullopt},
      {"sc:/x", std::nullopt},
  };
  for (const auto& [input, kind] : cases) {
    const auto url = Url::parse(input);
    ASSERT_TRUE(url.has_value()) << input;
    // Once both sides agree on presence, a row with a kind also guarantees that host() can be
    // dereferenced.
    ASSERT_EQ(url->host().has_value(), kind.has_value()) << input;
    if (kind) {
      EXPECT_EQ(url->host()->kind, *kind) << input;
    }
  }
}

TEST(UrlTest, OpaquePathsAndDefaultPorts) {
  const auto mailto = Url::parse("mailto:Someone@Example.com?subject=hi");
  ASSERT_TRUE(mailto.has_value());
  EXPECT_TRUE(mailto->has_opaque_path());
  // An opaque path is not a host, so its upper-case letters stay.
  EXPECT_EQ(mailto->path(), "Someone@Example.com");

  const auto https = Url::parse("https://example.com:443/");
  ASSERT_TRUE(https.has_value());
  EXPECT_FALSE(https->has_opaque_path());
  // The default port is dropped while parsing, and port_or_known_default() supplies it again from
  // the scheme.
  EXPECT_EQ(https->port(), std::nullopt);
  EXPECT_EQ(https->port_or_known_default(), 443);

  const auto other = Url::parse("sc://example.com/");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->port_or_known_default(), std::nullopt);
}

TEST(UrlTest, QueryPairsOfAOneTimePasswordUrl) {
  const auto url = Url::parse(
      "otpauth://totp/ACME%20Co:john@example.com?secret=ABC&issuer=ACME+Co%2521&secret=XYZ");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->host_str(), "totp");
  // "%2521" is decoded once, to "%21" and not on to "!". The "+" becomes a blank, and both secret
  // pairs stay in their places.
  const FormPairs expected = {{"secret", "ABC"}, {"issuer", "ACME Co%21"}, {"secret", "XYZ"}};
  EXPECT_EQ(url->query_pairs(), expected);
  EXPECT_TRUE(Url::parse("otpauth://totp/x")->query_pairs().empty());
}

TEST(PercentDecodeTest, DecodesValidEscapesOnly) {
  // In "%%41" the first "%" is not followed by two hexadecimal digits and stays, then "%41" gives
  // "A". A "+" stays too, as only form decoding reads it as a blank. The sv suffix keeps the NUL
  // byte, which a plain literal would lose as its terminator.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},   {"abc", "abc"},  {"%41%62%2f", "Ab/"}, {"%25%s%1G", "%%s%1G"},
      {"%", "%"}, {"%4", "%4"},    {"a%", "a%"},         {"%%41", "%A"},
      {"+", "+"}, {"%00", "\0"sv}, {"%FF", "\xFF"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode(input), expected) << input;
  }
}

TEST(PercentDecodeTest, Utf8VariantRefusesBytesThatAreNotUtf8) {
  EXPECT_EQ(percent_decode_utf8("ACME%20Co%3A%E2%82%AC"), "ACME Co:\u20AC");
  EXPECT_EQ(percent_decode_utf8("plain"), "plain");
  EXPECT_EQ(percent_decode_utf8("%FF"), std::nullopt);
  EXPECT_EQ(percent_decode_utf8("%E2%82"), std::nullopt);
  EXPECT_EQ(percent_decode_utf8("%ED%A0%80"), std::nullopt);  // a surrogate
  EXPECT_EQ(percent_decode_utf8("%C0%AF"), std::nullopt);     // overlong
}

TEST(ParseLooseTest, AddsTheDefaultSchemeWhereTheTextHasNone) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"example.com", "https://example.com/"},
      {"Example.COM/path", "https://example.com/path"},
      {"  example.com\u3000\n", "https://example.com/"},
      {"\u00A0example.com", "https://example.com/"},
      {"example.com:8443", "https://example.com:8443/"},
      {"example.com:443", "https://example.com/"},
      {"my.example.com:8080/api", "https://my.example.com:8080/api"},
      {"127.0.0.1:8080", "https://127.0.0.1:8080/"},
      {"[::1]:8080", "https://[::1]:8080/"},
      {"http://example.com", "http://example.com/"},
      {"HTTPS://Example.com:443", "https://example.com/"},
      {"localhost:8080", "localhost:8080"},
      {"ftp://example.com", "ftp://example.com/"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = UrlExtension::parse_loose_opts(input, "https://");
    ASSERT_TRUE(url.has_value()) << input << ": " << message(url.error());
    EXPECT_EQ(url->href(), href) << input;
  }
}

TEST(ParseLooseTest, FailsWhenNeitherFormParses) {
  const std::pair<std::string_view, ParseError> cases[] = {
      {"", ParseError::kEmptyHost},
      {"   ", ParseError::kEmptyHost},
      {"exa mple.com", ParseError::kInvalidHostCharacter},
      {"example.com:99999", ParseError::kInvalidPort},
      {"http://exa mple.com", ParseError::kInvalidHostCharacter},
      {"https://[::1", ParseError::kInvalidIpv6Address},
  };
  for (const auto& [input, error] : cases) {
    const auto url = UrlExtension::parse_loose_opts(input, "https://");
    ASSERT_FALSE(url.has_value()) << input;
    EXPECT_EQ(url.error(), error) << input;
  }
}

TEST(ParseErrorTest, EveryErrorHasItsText) {
  // Pins the exact wording, so a change to one of these texts has to be made here as well.
  EXPECT_EQ(message(ParseError::kRelativeUrlWithoutBase), "relative URL without a base");
  EXPECT_EQ(message(ParseError::kInvalidPort), "invalid port number");
  EXPECT_EQ(message(ParseError::kInvalidIpv6Address), "invalid IPv6 address");
}

}  // namespace
}  // namespace zq_url
