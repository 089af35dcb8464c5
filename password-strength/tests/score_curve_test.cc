#include "password-strength/score_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zq_zxcvbn {
namespace {

// Expected scores were computed once, independently, in Python with every
// operation rounded to 32-bit floats (struct.pack("<f", ...)), from the seven
// control points of the curve.
TEST(ScoreCurveTest, ScoresAlongTheCurve) {
  struct Case {
    float log10_guesses;
    float score;
  };
  const Case cases[] = {
      {0.0f, 1.0f},
      {1.0f, 2.75f},
      {2.0f, 4.5f},
      {std::nextafter(4.0f, 0.0f), 7.99999952f},  // end of the first segment
      {4.0f, 8.0f},                               // start of the second
      {8.5f, 45.0f},
      {10.0f, 49.0f},
      {13.0f, 57.0f},
      {16.5f, 73.0f},
      {19.0f, 84.1111069f},
      {19.2f, 85.0f},
      {19.23f, 91.8388672f},
      {std::nextafter(19.2658f, 0.0f), 99.9995117f},  // the steep last segment
      {19.2658f, 100.0f},
      {25.0f, 100.0f},
      {1e30f, 100.0f},
      {std::numeric_limits<float>::infinity(), 100.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log10_guesses);
    const auto score = zq_score_from_zxcvbn(c.log10_guesses);
    ASSERT_TRUE(score.has_value());
    EXPECT_EQ(*score, c.score);
  }
}

TEST(ScoreCurveTest, NegativeEstimatesFail) {
  for (const float x : {-std::numeric_limits<float>::infinity(), -1.0f, -1e-30f}) {
    SCOPED_TRACE(x);
    const auto score = zq_score_from_zxcvbn(x);
    ASSERT_FALSE(score.has_value());
    EXPECT_EQ(score.error(), ScoreError::NegativeLog10Guesses);
  }
}

TEST(ScoreCurveTest, LineThroughTwoPoints) {
  struct Case {
    Point a;
    Point b;
    float slope;
    float intercept;
  };
  const Case cases[] = {
      {{0.0f, 1.0f}, {4.0f, 8.0f}, 1.75f, 1.0f},
      {{4.0f, 8.0f}, {8.5f, 45.0f}, 8.22222233f, -24.8888893f},
      {{16.5f, 73.0f}, {19.2f, 85.0f}, 4.44444323f, -0.333312988f},
      {{19.2f, 85.0f}, {19.2658f, 100.0f}, 227.964523f, -4291.91895f},
  };
  for (const Case& c : cases) {
    const Line line = line_from_points(c.a, c.b);
    EXPECT_EQ(line.slope, c.slope);
    EXPECT_EQ(line.intercept, c.intercept);
  }
}

}  // namespace
}  // namespace zq_zxcvbn
