#include "foundation/zq-encoding/utf8/lower_case.h"

#include <gtest/gtest.h>

namespace zq_utf8 {
namespace {

TEST(LowerCaseTest, UsesFullUnicodeMappingWithFinalSigma) {
  EXPECT_EQ(lower_case("My Vault"), "my vault");
  EXPECT_EQ(lower_case("\xC3\x84RGER"), "\xC3\xA4rger");  // ÄRGER
  // ΟΔΟΣ: the last sigma becomes the final form.
  EXPECT_EQ(lower_case("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
  // İ lower-cases to i and a combining dot above.
  EXPECT_EQ(lower_case("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(lower_case(""), "");
}

}  // namespace
}  // namespace zq_utf8
