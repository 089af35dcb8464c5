/*
 * Checks the client side of an SRP key exchange against recorded exchanges, together with the
 * parsing rules for the hexadecimal values that feed it. The helpers turn one recorded exchange
 * into a session key: the exponent is parsed, a scoped byte source replays the recorded random
 * bytes, and the key pair is combined with a session id and the server's public value. Failures
 * travel as their log text, so a test can compare either outcome with a plain string. The last
 * suite applies the same replacement of the random source to random numbers and short ids.
 */
#include "zq-crypto/srp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/random/random_source_for_testing.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_crypto::srp {
namespace {

using session_key::SessionId;
using testing::hex;

// The exchanges of fixtures/srp.json, whose keys were computed from the
// side of an RFC 5054 server that knows only the verifier g^x.
const nlohmann::json& fixture() {
  // Parsed at the first call and kept until the program ends, so the tests may hold references to
  // its elements.
  static const nlohmann::json srp = testing::load_fixture("srp.json");
  return srp;
}

// The result borrows the characters of `text`. In x_of that is a temporary string, which lives
// until the end of the full expression and so outlasts the parsing.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string upper(std::string text) {
  // The parameter is unsigned because std::toupper is undefined for negative values other than
  // EOF.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

X x_of(const nlohmann::json& exchange) {
  return X::try_from_hex(bytes_of(exchange["x"].get<std::string>())).value();
}

// A key pair whose secret comes from the exchange's recorded random bytes.
EphemeralKeyPair key_pair_of(const nlohmann::json& exchange, const X& x) {
  auto random = zq_encoding::from_hex(exchange["random"].get<std::string>()).value();
  // The source gives bytes only when asked for exactly the recorded number. Any other request
  // fails, and value() below then throws and fails the test.
  zq_random::testing::ScopedByteSource source([&](std::span<std::uint8_t> buffer) {
    if (buffer.size() != random.size()) return false;
    std::ranges::copy(random, buffer.begin());
    return true;
  });
  return EphemeralKeyPair::generate(x).value();
}

// The key pair is rebuilt from the same recorded bytes at each call, so two results for one
// exchange can differ only through the session id or the server's value.
std::expected<std::string, std::string> session_key_hex(const nlohmann::json& exchange,
                                                        std::string_view session_id,
                                                        std::string_view server_public) {
  auto x = x_of(exchange);
  auto key = key_pair_of(exchange, x).get_session_key(SessionId(session_id), server_public);
  if (!key) return std::unexpected(std::string(key.error().log_text().view()));
  return hex(key->aes_key().key_bytes());
}

TEST(Srp, AgreesWithTheServerOnTheSessionKey) {
  for (const auto& exchange : fixture()["cases"]) {
    const std::string name = exchange["name"];
    const std::string b = exchange["B"];
    const std::string session_id = exchange["session_id"];
    auto x = x_of(exchange);
    EXPECT_EQ(key_pair_of(exchange, x).get_client_ephemeral_public().text(),
              exchange["A"].get<std::string>())
        << name;

    // These forms cover repeated "0x" prefixes, leading zeros and upper-case digits. The prefix is
    // added after upper(), since a capital "0X" is refused.
    const std::vector<std::string> forms_of_b = {
        b, "0x" + upper(b), "0x0x" + b, "000" + b, "0x00" + upper(b),
    };
    for (const auto& form : forms_of_b) {
      EXPECT_EQ(session_key_hex(exchange, session_id, form),
                exchange["session_key"].get<std::string>())
          << name << " with B given as " << form.substr(0, 12) << "...";
    }
  }
}

TEST(Srp, SessionKeyDependsOnEveryCharacterOfTheSessionId) {
  const auto& exchange = fixture()["cases"][0];
  std::string session_id = exchange["session_id"];
  auto original = session_key_hex(exchange, session_id, exchange["B"].get<std::string>());
  // A final 'A' becomes 'B' and any other character becomes 'A', so the id differs in one place
  // and keeps its length.
  session_id.back() = session_id.back() == 'A' ? 'B' : 'A';
  auto changed = session_key_hex(exchange, session_id, exchange["B"].get<std::string>());
  // Both results must hold a key before they are dereferenced below.
  ASSERT_TRUE(original.has_value() && changed.has_value());
  EXPECT_NE(*original, *changed);
}

TEST(Srp, RefusesBadServerValuesAndSessionIds) {
  const auto& exchange = fixture()["cases"][0];
  const std::string n = fixture()["N"];
  std::string n_minus_one = n;
  // An odd hexadecimal digit is neither '0' nor 'a', so the character before it is again a digit
  // and no borrow is needed: '9' gives '8', 'f' gives 'e'.
  n_minus_one.back() = static_cast<char>(n_minus_one.back() - 1);  // N is odd
  const std::string session_id = exchange["session_id"];
  struct Case {
    std::string server_public;
    std::string session_id;
    std::string error;  // empty: accepted
  };
  // Text that is no hexadecimal number gives SrpBadDecoding, and so does a prefix with no digits
  // after it. A readable number outside the range gives SrpBadServerPublic: 0 and 1 are too small,
  // N and "1" followed by N too large, while the ends 2 and N - 1 pass.
  const std::vector<Case> cases = {
      {"", session_id, "SrpBadDecoding"},
      {"0x", session_id, "SrpBadDecoding"},
      {"0x0x", session_id, "SrpBadDecoding"},
      {"0X1234", session_id, "SrpBadDecoding"},
      {"12 34", session_id, "SrpBadDecoding"},
      {"+1234", session_id, "SrpBadDecoding"},
      {"12_34", session_id, "SrpBadDecoding"},
      {"0", session_id, "SrpBadServerPublic"},
      {"0x000", session_id, "SrpBadServerPublic"},
      {"1", session_id, "SrpBadServerPublic"},
      {n, session_id, "SrpBadServerPublic"},
      {"1" + n, session_id, "SrpBadServerPublic"},
      {n_minus_one, session_id, ""},
      {"2", session_id, ""},
      {exchange["B"], "", "SrpBadSession"},
  };
  for (const auto& c : cases) {
    auto key = session_key_hex(exchange, c.session_id, c.server_public);
    if (c.error.empty()) {
      EXPECT_TRUE(key.has_value()) << c.server_public.substr(0, 12);
    } else {
      // An expected equals an unexpected only if it holds an error of the same value, so a key
      // accepted by mistake fails here too.
      EXPECT_EQ(key, std::unexpected(c.error)) << c.server_public.substr(0, 12);
    }
  }
}

TEST(SrpX, ReadsTheTokensHexadecimalExponent) {
  const std::string n = fixture()["N"];
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // The exponent follows other rules than the server's value: a leading '+' and an inner '_' are
  // read, "0x" is not. It must lie from 1 to below N. The third case swaps N's first digit for
  // three zeros, which makes the text longer than N but the number smaller, so leading zeros do
  // not count.
  const std::vector<Case> cases = {
      {"1", ""},
      {"+ABcd_ef", ""},
      {"000" + n.substr(1), ""},
      {"0", "SrpBadX"},
      {"0000", "SrpBadX"},
      {n, "SrpBadX"},
      {n + "0", "SrpBadX"},
      {"", "SrpBadDecoding"},
      {"+", "SrpBadDecoding"},
      {"_1", "SrpBadDecoding"},
      {"0x12", "SrpBadDecoding"},
      {"12\xff", "SrpBadDecoding"},
  };
  for (const auto& c : cases) {
    auto x = X::try_from_hex(bytes_of(c.text));
    if (c.error.empty()) {
      EXPECT_TRUE(x.has_value()) << c.text;
    } else {
      ASSERT_FALSE(x.has_value()) << c.text;
      EXPECT_EQ(x.error().log_text().view(), c.error) << c.text;
    }
  }
}

TEST(SrpHex, NormalisesTheServersText) {
  struct Case {
    std::string text;
    std::optional<std::string> normalised;
  };
  // Prefixes go and letters become lower case, but leading zeros stay. Empty text is a valid
  // result here, although the key exchange above refuses it with SrpBadDecoding.
  const std::vector<Case> cases = {
      {"0x0xABcd", "abcd"},   {"00ff", "00ff"},    {"", ""}, {"0x", ""}, {"0X12", std::nullopt},
      {"0x 1", std::nullopt}, {"é", std::nullopt},
  };
  for (const auto& c : cases) {
    auto hex = SrpHex::from_text(c.text);
    if (c.normalised) {
      ASSERT_TRUE(hex.has_value()) << c.text;
      EXPECT_EQ(hex->text(), *c.normalised);
    } else {
      EXPECT_FALSE(hex.has_value()) << c.text;
    }
  }
}

TEST(SrpEphemeralKeyPair, FailsWhenTheRandomSourceFails) {
  // The exponent is a good one, which leaves the random source as the only cause of failure.
  auto x = x_of(fixture()["cases"][0]);
  zq_random::testing::ScopedByteSource failing([](std::span<std::uint8_t>) { return false; });
  auto key_pair = EphemeralKeyPair::generate(x);
  ASSERT_FALSE(key_pair.has_value());
  EXPECT_EQ(key_pair.error().log_text().view(), "RngError");
}

}  // namespace
}  // namespace zq_crypto::srp

namespace zq_crypto {
namespace {

TEST(CryptoRandom, ForwardsWithRngErrorOnFailure) {
  // A bound of 1 is refused with RngError even while the ordinary source works.
  EXPECT_EQ(random::random_u32_n(1).error().log_text().view(), "RngError");
  EXPECT_LT(random::random_u32_n(16777215).value(), 16777215u);
  EXPECT_EQ(uuid::short_uuid().value().size(), 26u);

  // Declared halfway on purpose of order: the calls above use the ordinary source, those below the
  // failing one.
  zq_random::testing::ScopedByteSource failing([](std::span<std::uint8_t>) { return false; });
  EXPECT_EQ(random::random_u32_n(16777215).error().log_text().view(), "RngError");
  EXPECT_EQ(uuid::short_uuid().error().log_text().view(), "RngError");
}

}  // namespace
}  // namespace zq_crypto
