/*
 * Checks the big-number helpers for SRP: reading hex text, writing it back, and building the
 * group. Most checks end in text_of, which gives a number one spelling, so leading zeros, case and
 * separators in the input don't matter to the comparison.
 */
#include "zq-crypto/srp_bignum.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zq_crypto::srp {
namespace {

std::string text_of(const BIGNUM* value) {
  auto bytes = hex_text_bytes(value);
  return std::string(bytes.begin(), bytes.end());
}

// Returns nothing when the text is refused, else the number written back in hex.
std::optional<std::string> parsed(std::string_view text) {
  BigUint value;
  if (!parse_hex_number(text, value.get())) return std::nullopt;
  return text_of(value.get());
}

TEST(SrpHexNumber, ReadsBase16WithItsOwnRules) {
  struct Case {
    std::string_view text;
    std::optional<std::string> value;
  };
  // One plus sign may lead, and underscores may follow the first digit, doubled or trailing:
  // "1__2" reads as 12, while "_1" and "+_1" are refused.
  const Case cases[] = {
      {"0", "0"},           {"00000", "0"},
      {"abcdef", "abcdef"}, {"ABCdef", "abcdef"},
      {"00ff", "ff"},       {"f", "f"},
      {"123", "123"},       {"+1f", "1f"},
      {"1_2_3", "123"},     {"1__2", "12"},
      {"12_", "12"},        {"", std::nullopt},
      {"+", std::nullopt},  {"++1", std::nullopt},
      {"_1", std::nullopt}, {"+_1", std::nullopt},
      {"-1", std::nullopt}, {"0x10", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt},
      {"g", std::nullopt},  {"\xc3\xa9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parsed(c.text), c.value) << "text: '" << c.text << "'";
  }
}

TEST(SrpHexNumber, FailedReadLeavesTheTargetAlone) {
  // Starts from 7, so a partial write or a reset to zero would show.
  auto value = BigUint::from_word(7);
  EXPECT_FALSE(parse_hex_number("xyz", value.get()));
  EXPECT_EQ(text_of(value.get()), "7");
}

TEST(SrpHexText, LowerCaseWithoutLeadingZeros) {
  EXPECT_EQ(text_of(BigUint().get()), "0");
  EXPECT_EQ(text_of(BigUint::from_word(0x0a).get()), "a");
  EXPECT_EQ(text_of(BigUint::from_word(0x100).get()), "100");
  // The zero byte and the zero half of 0x0f both vanish.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xab, 0x01};
  EXPECT_EQ(text_of(BigUint::from_bytes(bytes).get()), "fab01");
  EXPECT_EQ(text_of(SecretBigUint::from_bytes(bytes).get()), "fab01");
}

TEST(SrpGroup, IsTheRfc3526Prime4096WithGenerator5) {
  auto group = SrpGroup::build();
  // Given nullptr, OpenSSL allocates the number, and the caller must free it.
  BIGNUM* reference = BN_get_rfc3526_prime_4096(nullptr);
  ASSERT_NE(reference, nullptr);
  EXPECT_EQ(BN_cmp(group.n.get(), reference), 0);
  BN_free(reference);
  EXPECT_EQ(BN_num_bits(group.n.get()), 4096);
  EXPECT_TRUE(BN_is_word(group.g.get(), 5));
}

}  // namespace
}  // namespace zq_crypto::srp
