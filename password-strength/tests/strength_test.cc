#include "password-strength/strength.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

namespace zq_zxcvbn {
namespace {

// Expected values were computed once, independently of this code: the
// estimator's entropy in bits, read by calling ZxcvbnMatch from Python
// through ctypes, times log10(2), then the curve in Python with every
// operation rounded to 32-bit floats.
TEST(StrengthForPasswordTest, ScoresPasswords) {
  struct Case {
    std::string_view password;
    float log10_guesses;  // rounded to 32 bits
    float score;
  };
  const Case cases[] = {
      {"password", 0.0f, 1.0f},
      {"a", 0.60206002f, 2.05360508f},
      {"zxcvbn", 2.06818581f, 4.61932516f},
      {"Summer2024!", 5.71992731f, 22.1416245f},
      {"kjh3lk4", 8.79356766f, 45.7828445f},
      {"Tr0ub4dour&3", 9.29790115f, 47.1277351f},
      {"pX9#mQ2", 13.8440657f, 60.8585854f},
      {"rT5$wZ8!kL", 17.4732418f, 77.3255157f},
      {"3wTtDxfWxUPn", 19.2091122f, 87.0771484f},
      {"b3XZxPmzUzn8", 19.2407894f, 94.2983398f},
      {"correct horse battery staple", 21.1712761f, 100.0f},
      {"\u00f1and\u00fa-ping\u00fcino-2024", 28.6027508f, 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.password));
    EXPECT_EQ(static_cast<float>(log10_guesses(c.password)), c.log10_guesses);
    const auto score = strength_for_password(c.password);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(*score, c.score);
  }
}

// The estimator stops at a NUL byte; the password's bytes after it must
// count all the same. Expected values: the estimator run from Python as
// above on the password with each NUL replaced by DEL (0x7f), a
// non-printing character that it rates as it would a NUL.
TEST(StrengthForPasswordTest, EstimatesEveryByteOfAPasswordWithNulBytes) {
  using std::string_literals::operator""s;
  struct Case {
    std::string password;
    float log10_guesses;  // rounded to 32 bits
  };
  const Case cases[] = {
      {"\0Tr0ub4dour&3-Tr0ub4do"s, 23.325985f},
      {"kjh3lk4\0pX9#mQ2"s, 25.1421585f},
      {"\0\0\0"s, 1.99563515f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password.size());
    EXPECT_EQ(static_cast<float>(log10_guesses(c.password)), c.log10_guesses);
  }
  // 22 bytes that begin with a NUL are far from the score of an empty
  // estimate.
  const auto score = strength_for_password(cases[0].password);
  ASSERT_TRUE(score.has_value());
  EXPECT_EQ(*score, 100.0f);
}

TEST(StrengthForPasswordTest, EmptyPasswordFails) {
  EXPECT_EQ(log10_guesses(""), -INFINITY);
  const auto score = strength_for_password("");
  ASSERT_FALSE(score.has_value());
  EXPECT_EQ(score.error(), ScoreError::NegativeLog10Guesses);
}

}  // namespace
}  // namespace zq_zxcvbn
