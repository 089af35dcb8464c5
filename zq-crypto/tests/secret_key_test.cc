/*
 * Checks how secret key text is normalised and split, how its masked form is undone, and how both
 * forms are read from JSON. Parsing drops characters outside the key alphabet, then takes two
 * characters of version, six of account key id and the rest as the secret. Masked text is hex
 * ending in "obfus"; deserialize unmasks it first and then parses the result like plain text, so
 * either stage can refuse it.
 */
#include "zq-crypto/secret_key.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/tests/hex.h"

namespace zq_crypto::secret_key {
namespace {

std::expected<SecretKey, SecretKeyError> parse(std::string_view text) {
  return SecretKey::try_from(zq_opaque_types::OpaqueString(text));
}

TEST(SecretKey, ParsingAndNormalisation) {
  // 34 characters, lower case with hyphens, equals the upper-case form.
  auto lower = parse("a3-abcdef-ghjklm-npqrst-vwxyz2-34567-89a").value();
  auto upper = parse("A3ABCDEFGHJKLMNPQRSTVWXYZ23456789A").value();
  // The 34 characters left after the hyphens go split as 2 + 6 + 26.
  EXPECT_EQ(lower.version(), "A3");
  EXPECT_EQ(lower.account_key_id().text(), "ABCDEF");
  EXPECT_EQ(lower.secret(), "GHJKLMNPQRSTVWXYZ23456789A");
  EXPECT_EQ(upper.secret(), lower.secret());
  EXPECT_EQ(upper.account_key_id(), lower.account_key_id());
}

TEST(SecretKey, VersionsAndLengths) {
  struct Case {
    std::string text;
    std::optional<std::string> version;  // nothing: WrongLength
    // Holds the secret's length when version is set, and otherwise the normalised length that the
    // error must report.
    std::size_t secret_or_wrong_length = 0;
  };
  // 6 + 25 = 31 characters, so a two-character version in front makes 33 and one more Z makes 34.
  const std::string id_and_25 = "ABCDEF" + std::string(25, 'Z');
  // A2 takes a secret of 25 or 26 characters; A3 and A9 take 26. A9 passes, so try_from doesn't
  // hold the version to a short list. Length is counted after dropping: "A2 " with a trailing O
  // loses the space and the O, and 33 characters remain.
  const std::vector<Case> cases = {
      {"A2" + id_and_25, "A2", 25},
      {"A3" + id_and_25, std::nullopt, 33},
      {"A3" + id_and_25 + "Z", "A3", 26},
      {"A9" + id_and_25 + "Z", "A9", 26},
      {"A2" + id_and_25 + "Z", "A2", 26},
      {"", std::nullopt, 0},
      // I, O, U, 0 and 1 vanish: 34 characters become 33, not starting with A2.
      {"A3" + id_and_25 + "I", std::nullopt, 33},
      {"A3" + id_and_25 + "0", std::nullopt, 33},
      {"A3" + id_and_25 + "\xc3\x9c", std::nullopt, 33},
      {"A2 " + id_and_25 + "O", "A2", 25},
  };
  for (const auto& c : cases) {
    auto key = parse(c.text);
    if (c.version) {
      ASSERT_TRUE(key) << c.text;
      EXPECT_EQ(key->version(), *c.version) << c.text;
      EXPECT_EQ(key->secret().size(), c.secret_or_wrong_length) << c.text;
      EXPECT_EQ(key->account_key_id().text(), "ABCDEF") << c.text;
    } else {
      ASSERT_FALSE(key) << c.text;
      EXPECT_EQ(key.error().kind, SecretKeyError::Kind::WrongLength) << c.text;
      EXPECT_EQ(key.error().length, c.secret_or_wrong_length) << c.text;
      EXPECT_EQ(key.error().log_text(), "secret key was the wrong length");
    }
  }
}

TEST(SecretKey, TryParseReportsUnrecognizedVersion) {
  // The text has the 33 characters that A2 with a 25-character secret would take, so only the
  // version can be at odds.
  auto key = try_parse("A3ABCDEF" + std::string(25, 'Z'), "A2", 25);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().kind, SecretKeyError::Kind::UnrecognizedVersion);
  EXPECT_EQ(key.error().version, "A3");
  EXPECT_EQ(key.error().log_text(), "unrecognized secret key version");
}

// Masked values below were produced once with Python from the mask text.
TEST(SecretKeyObfuscation, Unmasking) {
  // The hyphens survive unmasking, because normalisation is left to the parser.
  auto unmasked = obfuscation::deobfuscate(
      "24704316080b0b1c7078017a0f20023c490365003617131f220f13180f04585064640675667a5070obfus");
  ASSERT_TRUE(unmasked);
  EXPECT_EQ(unmasked->view(), "A3-ABCDEF-GHJKLM-NPQRST-VWXYZ2-34567-89A");
  // Upper-case hex reads too.
  EXPECT_TRUE(obfuscation::deobfuscate("2470OBFUS") == std::nullopt);
  // Two hex digits make one character, so 2470 gives two. Digits may be upper case but the suffix
  // may not, and the suffix alone gives an empty string, not a failure.
  EXPECT_EQ(obfuscation::deobfuscate("2470obfus")->view(), "A3");
  EXPECT_EQ(obfuscation::deobfuscate("2A70obfus")->size(), 2u);
  EXPECT_EQ(obfuscation::deobfuscate("obfus")->view(), "");
  // Refused in turn: an odd number of digits, a character that isn't hex, no suffix, and a cut
  // suffix.
  EXPECT_FALSE(obfuscation::deobfuscate("247obfus"));
  EXPECT_FALSE(obfuscation::deobfuscate("24x0obfus"));
  EXPECT_FALSE(obfuscation::deobfuscate("2470"));
  EXPECT_FALSE(obfuscation::deobfuscate("bfus"));
  // 200 bytes: only the first 149 are unmasked; codes over 127 become
  // two-byte UTF-8 characters.
  std::vector<std::uint8_t> counting(200);
  // Byte i holds i, so the expected text depends on position as well as value. Too long an input
  // is cut without an error.
  std::iota(counting.begin(), counting.end(), 0);
  const std::string bytes_hex = testing::hex(counting);
  auto long_value = obfuscation::deobfuscate(bytes_hex + "obfus");
  ASSERT_TRUE(long_value);
  const auto expected =
      zq_encoding::from_hex(
          "65426c544e4d495e3e5c4c394966407e745c2742705151256c41515a492b6b7c707012616f674f16655e4341"
          "6f6b4366630265677f627753505e7e5471530777151b3b243c752524032d1d0802263d7f06662a3a0c37213c"
          "32601818301e6c6e3724211a2d0b512e23080f11073f023b1f0231190c182f394f3e362e064a0c1ec396c389"
          "c392c3abc3a8c393c2b6c3abc3a9c393c3bec3a4c2b9c381c2b6c389c389c394c3b7c3a2c3bd")
          .value();
  EXPECT_EQ(long_value->view(), std::string(expected.begin(), expected.end()));
}

// Turns a read into one comparable string. The success form carries the version alone, so a failed
// check doesn't print the secret.
std::string read_outcome(std::string_view json) {
  auto key = zq_json::from_text(json, SecretKey::deserialize);
  return key ? "ok " + key->version() : std::string(key.error().message());
}

TEST(SecretKeyJson, Reading) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // A bad mask gives the encoding error. "obfus" unmasks to an empty string and so fails later, on
  // length, as the short plain text does.
  const std::vector<Case> cases = {
      {R"("A3-ABCDEF-GHJKLM-NPQRST-VWXYZ2-34567-89A")", "ok A3"},
      {R"("24704316080b0b1c7078017a0f20023c490365003617131f220f13180f04585064640675667a5070obfus")",
       "ok A3"},
      {R"("247obfus")", "secret key was not encoded correctly"},
      {R"("zzobfus")", "secret key was not encoded correctly"},
      {R"("obfus")", "secret key was the wrong length"},
      {R"("A3-ABC")", "secret key was the wrong length"},
      {R"(12)", "invalid type: integer `12`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_outcome(c.json), c.outcome) << c.json;
}

}  // namespace
}  // namespace zq_crypto::secret_key
