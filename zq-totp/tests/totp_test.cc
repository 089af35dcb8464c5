/*
 * Checks the path from a stored text to a code: parsing into a Totp, generating at a given time,
 * and the countdown returned beside the code. The first tests run whole texts through
 * generate_totp or Totp::new_ and compare codes with published or separately computed values. The
 * later ones look at the parsed fields, the query lookup and the error names on their own. Times
 * are passed in as numbers, except in the one test that reads the clock. Most tests are tables,
 * and SCOPED_TRACE names the row that failed.
 */
#include "zq-totp/totp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/clock/clock.h"

namespace zq_totp {
namespace {

// Base32 of the RFC 6238 Appendix B seeds: the ASCII digits "1234567890"
// repeated to 20, 32 and 64 bytes (and to 48 bytes for SHA-384).
constexpr std::string_view kSeedSha1 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 32 bytes are 256 bits, which need 52 symbols, so four "=" fill the last group of eight.
constexpr std::string_view kSeedSha256 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA====";
// 48 bytes need 77 symbols and three "=".
constexpr std::string_view kSeedSha384 =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQ===";
// 64 bytes need 103 symbols and one "=".
constexpr std::string_view kSeedSha512 =
    "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQ"
    "OJQGEZDGNA=";

// The query is appended as it stands, so a caller must escape whatever would end or split a pair.
// The label is fixed, since the codes do not depend on it.
std::string url_with_query(std::string_view query) {
  return "otpauth://totp/Issuer:alice?" + std::string(query);
}

// RFC 6238 Appendix B (eight digits, 30-second period), read from otpauth
// URLs. The SHA-384 rows, which the RFC does not list, were computed once
// with Python's hmac module.
TEST(GenerateTotpTest, Rfc6238AppendixB) {
  // One row is one hash at one time; the seed changes with the hash because the RFC uses a longer
  // key for a longer digest.
  struct Case {
    std::string_view algorithm;
    std::string_view seed;
    // 64 bits wide, because the time 20000000000 does not fit in 32.
    std::uint64_t time;
    std::string_view code;
  };
  // Time 59 lies in step 1 (59 / 30). Times 1111111109 and 1111111111 are two seconds apart but
  // fall in steps 37037036 and 37037037, so their codes differ. "07081804" shows that a leading
  // zero is kept.
  const Case cases[] = {
      {"SHA1", kSeedSha1, 59, "94287082"},
      {"SHA256", kSeedSha256, 59, "46119246"},
      {"SHA512", kSeedSha512, 59, "90693936"},
      {"SHA1", kSeedSha1, 1111111109, "07081804"},
      {"SHA256", kSeedSha256, 1111111109, "68084774"},
      {"SHA512", kSeedSha512, 1111111109, "25091201"},
      {"SHA1", kSeedSha1, 1111111111, "14050471"},
      {"SHA256", kSeedSha256, 1111111111, "67062674"},
      {"SHA512", kSeedSha512, 1111111111, "99943326"},
      {"SHA1", kSeedSha1, 1234567890, "89005924"},
      {"SHA256", kSeedSha256, 1234567890, "91819424"},
      {"SHA512", kSeedSha512, 1234567890, "93441116"},
      {"SHA1", kSeedSha1, 2000000000, "69279037"},
      {"SHA256", kSeedSha256, 2000000000, "90698825"},
      {"SHA512", kSeedSha512, 2000000000, "38618901"},
      {"SHA1", kSeedSha1, 20000000000, "65353130"},
      {"SHA256", kSeedSha256, 20000000000, "77737706"},
      {"SHA512", kSeedSha512, 20000000000, "47863826"},
      {"SHA384", kSeedSha384, 59, "12260385"},
      {"SHA384", kSeedSha384, 1111111109, "93607533"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + " at " + std::to_string(c.time));
    // The seed's own "=" padding needs no escaping: a pair is split at its first "=", and the rest
    // stays in the value.
    const std::string url = url_with_query("secret=" + std::string(c.seed) +
                                           "&algorithm=" + std::string(c.algorithm) + "&digits=8");
    const auto result = generate_totp(url, c.time);
    ASSERT_TRUE(result.has_value()) << error_name(result.error());
    EXPECT_EQ(result->code, c.code);
    // The URL names no period, so this is the default.
    EXPECT_EQ(result->period, 30);
  }
}

// RFC 4226 Appendix D through a bare secret: with the default 30-second
// period, counter c is in effect from 30 * c to 30 * c + 29.
TEST(GenerateTotpTest, Rfc4226AppendixDFromBareSecret) {
  const std::string_view kCodes[] = {"755224", "287082", "359152", "969429", "338314",
                                     "254676", "287922", "162583", "399871", "520489"};
  // Without a URL there are no parameters, so SHA-1, six digits and 30 seconds all come from the
  // defaults.
  const auto totp = Totp::new_(kSeedSha1);
  ASSERT_TRUE(totp.has_value());
  for (std::uint64_t counter = 0; counter < std::size(kCodes); ++counter) {
    SCOPED_TRACE(counter);
    // First second of the step; the next line takes its last one. For counter 1 these are times 30
    // and 59, and both must give "287082".
    EXPECT_EQ(totp->generate(30 * counter), kCodes[counter]);
    EXPECT_EQ(totp->generate(30 * counter + 29), kCodes[counter]);
  }
}

TEST(GenerateTotpTest, CodeLengthFollowsDigits) {
  // Computed once with Python's hmac module for the secret "JBFHX9CSUMMI2IFV".
  struct Case {
    // Either a bare secret or a URL; generate_totp takes both.
    std::string_view text;
    std::uint64_t time;
    std::string_view code;
  };
  // The first and third rows share the step 1700000000 / 30 = 56666666 and so the same truncated
  // number: six digits give "324550" and one digit gives its last digit, "0". The second row has a
  // 60-second period, hence step 28333333 and an unrelated code.
  const Case cases[] = {
      {"JBFHX9CSUMMI2IFV", 1700000000, "324550"},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=7&period=60", 1700000000, "9508648"},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&digits=1", 1700000000, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto result = generate_totp(c.text, c.time);
    ASSERT_TRUE(result.has_value()) << error_name(result.error());
    EXPECT_EQ(result->code, c.code);
  }
}

// Checks the countdown, which runs from the full period down to 1 and never shows 0, because the
// second that would be 0 already belongs to the next step.
TEST(GenerateTotpTest, SecondsRemainingInTheStep) {
  struct Case {
    std::string_view text;
    std::uint64_t time;
    std::uint16_t period;
    std::uint16_t seconds_remaining;
    bool expires_soon;
  };
  // Times 19 and 20 sit on either side of the limit: 11 seconds left is not soon, 10 is.
  // 1700000010 is a multiple of 30, so a full step remains. With period 60, 1700000030 is 50
  // seconds into its step and leaves 10. A period of 1 always has one second left and so always
  // expires soon.
  const Case cases[] = {
      {"JBFHX9CSUMMI2IFV", 0, 30, 30, false},
      {"JBFHX9CSUMMI2IFV", 19, 30, 11, false},
      {"JBFHX9CSUMMI2IFV", 20, 30, 10, true},
      {"JBFHX9CSUMMI2IFV", 29, 30, 1, true},
      {"JBFHX9CSUMMI2IFV", 1700000010, 30, 30, false},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60", 1700000030, 60, 10, true},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=60", 1700000029, 60, 11, false},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=1", 1700000009, 1, 1, true},
      {"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&period=255", 255, 255, 255, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.time));
    const auto result = generate_totp(c.text, c.time);
    ASSERT_TRUE(result.has_value()) << error_name(result.error());
    EXPECT_EQ(result->period, c.period);
    EXPECT_EQ(result->seconds_remaining, c.seconds_remaining);
    EXPECT_EQ(result->expires_soon, c.expires_soon);
  }
}

// The clock cannot be set here, so it is read before and after the call. If a step ends in
// between, the code belongs to one reading or the other, which is why either match is accepted.
// This assumes the three calls take less than a whole step.
TEST(GenerateTotpTest, WithoutTimeUsesTheClock) {
  const auto totp = Totp::new_("JBFHX9CSUMMI2IFV");
  ASSERT_TRUE(totp.has_value());
  const std::uint64_t before = zq_now::now_in_seconds();
  const std::string code = totp->generate();
  const std::uint64_t after = zq_now::now_in_seconds();
  EXPECT_TRUE(code == totp->generate(before) || code == totp->generate(after));
}

// What a parse is expected to give.
struct Parsed {
  // Ten symbols carry 50 bits: six bytes, with two bits left over and dropped.
  std::string_view secret = "Hello!";  // "JBSWY3DPEE" decoded
  Algorithm algorithm = Algorithm::Sha1;
  std::uint16_t digits = 6;
  std::uint16_t period = 30;
  // Rows with a bare secret have to name their kind, as this default fits the otpauth URLs.
  SchemeKind scheme_kind = SchemeKind::Otpauth;
  // Empty and absent differ: "/:alice" has an issuer of "", while a label without a colon has
  // none.
  std::optional<std::string_view> label_issuer = std::nullopt;
  std::string_view account_name = "";
  std::optional<std::string_view> issuer = std::nullopt;
};

// Runs one text per row through Totp::new_ and compares every field. A row names only the fields
// that differ from the defaults in Parsed, so an unexpected change in any other field fails as
// well.
TEST(TotpNewTest, ReadsDefinitionsOrFails) {
  struct Case {
    std::string_view text;
    // The alternative held decides whether the parse must succeed or fail.
    std::variant<Parsed, Error> expected;
  };
  // Some rows pin down less obvious rules. In "JBSW+Y3DP%20EE" both the "+" and the "%20" become
  // blanks, which the base32 decoder drops. With two "secret" parameters the first one counts, so
  // the "!" is never read. Period 65566 does not fit in 16 bits and falls back to 30. "%FFalice"
  // is not UTF-8 once decoded and leaves the account name empty. The issuer "%25FF" becomes "%FF"
  // and fails its second decoding, so there is no issuer.
  const Case cases[] = {
      // Bare secrets, however they are written.
      {"JBSWY3DPEE", Parsed{.scheme_kind = SchemeKind::BareSecret}},
      {" jbsw y3dp-ee== ", Parsed{.scheme_kind = SchemeKind::BareSecret}},
      {"", Error::SecretTooShort},
      {"  -  ", Error::SecretTooShort},
      {"JBSW1Y3DPEE", Error::SecretNotBase32},
      {"JBSWY=3DPEE", Error::SecretNotBase32},
      // A colon makes a URL of some scheme, not a bare secret.
      {"JBSW:Y3DPEE", Error::InvalidScheme},
      // A full definition.
      {"otpauth://totp/ACME%20Co:john.doe@email.com?secret=JBSWY3DPEE&issuer=ACME%20Co"
       "&algorithm=SHA256&digits=8&period=60",
       Parsed{.algorithm = Algorithm::Sha256,
              .digits = 8,
              .period = 60,
              .label_issuer = "ACME Co",
              .account_name = "john.doe@email.com",
              .issuer = "ACME Co"}},
      // Schemes and hosts.
      {"  OTPAUTH://TOTP?secret=JBSWY3DPEE  ", Parsed{}},
      {"apple-otpauth://totp?secret=JBSWY3DPEE", Parsed{.scheme_kind = SchemeKind::AppleOtpauth}},
      {"yjotp://Totp?secret=JBSWY3DPEE", Parsed{.scheme_kind = SchemeKind::Yjotp}},
      {"https://totp/x?secret=JBSWY3DPEE", Error::InvalidScheme},
      {"otpauth-x://totp/x?secret=JBSWY3DPEE", Error::InvalidScheme},
      {"otpauth://hotp/x?secret=JBSWY3DPEE&counter=1", Error::InvalidUriHost},
      {"otpauth://totpx/x?secret=JBSWY3DPEE", Error::InvalidUriHost},
      {"otpauth:totp?secret=JBSWY3DPEE", Error::InvalidUriHost},
      {"otpauth:///x?secret=JBSWY3DPEE", Error::InvalidUriHost},
      // The secret parameter.
      {"otpauth://totp/x?issuer=a", Error::NoSecret},
      {"otpauth://totp/x?SECRET=JBSWY3DPEE", Error::NoSecret},
      {"otpauth://totp/x?secret=", Error::SecretTooShort},
      {"otpauth://totp/x?secret=%3D%3D", Error::SecretTooShort},
      {"otpauth://totp/x?secret=JBSWY1DPEE", Error::SecretNotBase32},
      {"otpauth://totp/x?secret=JBSW+Y3DP%20EE", Parsed{.account_name = "x"}},
      {"otpauth://totp/x?secret=jbswy3dpee&secret=!", Parsed{.account_name = "x"}},
      // The secret is checked before the algorithm.
      {"otpauth://totp/x?algorithm=MD5&secret=1", Error::SecretNotBase32},
      // Algorithms.
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=sha256", Parsed{.algorithm = Algorithm::Sha256}},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=Sha384", Parsed{.algorithm = Algorithm::Sha384}},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=SHA512", Parsed{.algorithm = Algorithm::Sha512}},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=SHA1", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=MD5", Error::InvalidAlgorithm},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=SHA-256", Error::InvalidAlgorithm},
      {"otpauth://totp?secret=JBSWY3DPEE&algorithm=", Error::InvalidAlgorithm},
      // Digits and period fall back to their defaults when unusable.
      {"otpauth://totp?secret=JBSWY3DPEE&digits=1", Parsed{.digits = 1}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=8", Parsed{.digits = 8}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=10", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=0", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=six", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=-7", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&digits=7x", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=1", Parsed{.period = 1}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=255", Parsed{.period = 255}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=0", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=300", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=65566", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&period=15&digits=7&counter=3",
       Parsed{.digits = 7, .period = 15}},
      // Labels.
      {"otpauth://totp/Issuer:%20%20alice?secret=JBSWY3DPEE",
       Parsed{.label_issuer = "Issuer", .account_name = "alice"}},
      {"otpauth://totp/Issuer: alice ?secret=JBSWY3DPEE",
       Parsed{.label_issuer = "Issuer", .account_name = "alice "}},
      {"otpauth://totp/:alice?secret=JBSWY3DPEE",
       Parsed{.label_issuer = "", .account_name = "alice"}},
      {"otpauth://totp/a:b:c?secret=JBSWY3DPEE", Parsed{.account_name = "a:b:c"}},
      {"otpauth://totp/alice%40example.com?secret=JBSWY3DPEE",
       Parsed{.account_name = "alice@example.com"}},
      {"otpauth://totp/%FFalice?secret=JBSWY3DPEE", Parsed{}},
      {"otpauth://totp/caf%C3%A9?secret=JBSWY3DPEE", Parsed{.account_name = "caf\u00e9"}},
      // The issuer parameter is decoded twice.
      {"otpauth://totp?secret=JBSWY3DPEE&issuer=ACME+Co", Parsed{.issuer = "ACME Co"}},
      {"otpauth://totp?secret=JBSWY3DPEE&issuer=ACME%2520Co", Parsed{.issuer = "ACME Co"}},
      {"otpauth://totp?secret=JBSWY3DPEE&issuer=%25FF", Parsed{}},
      {"otpauth://totp?secret=JBSWY3DPEE&issuer=", Parsed{.issuer = ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto totp = Totp::new_(c.text);
    if (const auto* error = std::get_if<Error>(&c.expected)) {
      ASSERT_FALSE(totp.has_value());
      // Comparing names rather than enumerators lets a failure print readable text.
      EXPECT_EQ(error_name(totp.error()), error_name(*error));
      continue;
    }
    // Stops the test at a failed parse, since the lines below dereference the result.
    ASSERT_TRUE(totp.has_value()) << error_name(totp.error());
    const Parsed& expected = std::get<Parsed>(c.expected);
    // The secret is raw bytes, so it is copied into a string to be compared with the expected
    // text.
    EXPECT_EQ(std::string(totp->secret().begin(), totp->secret().end()), expected.secret);
    EXPECT_EQ(totp->algorithm(), expected.algorithm);
    EXPECT_EQ(totp->digits(), expected.digits);
    EXPECT_EQ(totp->period(), expected.period);
    EXPECT_EQ(totp->scheme_kind(), expected.scheme_kind);
    EXPECT_EQ(totp->label_issuer(), expected.label_issuer);
    EXPECT_EQ(totp->account_name(), expected.account_name);
    EXPECT_EQ(totp->issuer(), expected.issuer);
  }
}

// Looks parameters up directly, because Totp::new_ would hide details such as an undecodable byte
// or a key without a value.
TEST(ExtractParamFromUrlTest, FirstPairWithTheExactKey) {
  struct Case {
    std::string_view query;
    std::string_view key;
    // nullopt means the key is missing; an empty text means it is there without a value.
    std::optional<std::string_view> value;
  };
  // Keys are decoded before they are compared, so "%61" matches "a", but case counts and "A" does
  // not. In "x+y%2Bz" the plain "+" becomes a blank and the escaped one stays a "+". A byte that
  // is not UTF-8 becomes U+FFFD instead of failing the lookup.
  const Case cases[] = {
      {"a=1&a=2", "a", "1"},       {"b=1&a=2", "a", "2"},
      {"a=x+y%2Bz", "a", "x y+z"}, {"a", "a", ""},
      {"a=1=2", "a", "1=2"},       {"A=1", "a", std::nullopt},
      {"ab=1", "a", std::nullopt}, {"%61=1", "a", "1"},
      {"a=%FF", "a", "\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " / " + std::string(c.key));
    const auto url = zq_url::Url::parse("otpauth://totp/x?" + std::string(c.query));
    ASSERT_TRUE(url.has_value());
    const auto value = extract_param_from_url(*url, c.key);
    // Must hold before the values are compared: it guarantees that the expected value can be
    // dereferenced whenever one was found.
    ASSERT_EQ(value.has_value(), c.value.has_value());
    if (value) {
      EXPECT_EQ(value->view(), *c.value);
    }
  }
  // A URL with no "?" at all gives no pairs, and so no match.
  const auto without_query = zq_url::Url::parse("otpauth://totp/x");
  ASSERT_TRUE(without_query.has_value());
  EXPECT_FALSE(extract_param_from_url(*without_query, "secret").has_value());
}

// Covers every enumerator, including those that parsing does not produce, and checks that the
// loggable form is the same text.
TEST(TotpErrorTest, PrintsTheVariantName) {
  struct Case {
    Error error;
    std::string_view name;
  };
  const Case cases[] = {
      {Error::InvalidDigits, "InvalidDigits"},       {Error::InvalidUriHost, "InvalidUriHost"},
      {Error::InvalidPeriod, "InvalidPeriod"},       {Error::InvalidAlgorithm, "InvalidAlgorithm"},
      {Error::InvalidScheme, "InvalidScheme"},       {Error::NoSecret, "NoSecret"},
      {Error::SecretTooShort, "SecretTooShort"},     {Error::SecretNotBase32, "SecretNotBase32"},
      {Error::TotpParseFailure, "TotpParseFailure"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_name(c.error), c.name);
    // Fresh for each row, because format_loggable appends to what is there.
    std::string out;
    format_loggable(out, c.error);
    EXPECT_EQ(out, c.name);
  }
}

}  // namespace
}  // namespace zq_totp
