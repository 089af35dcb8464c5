#pragma once

#include <cstdint>
#include <expected>

// The curve that turns an estimated guess count into a strength score from
// 0 to 100. All arithmetic is in 32-bit floating point, every product and sum
// rounded on its own (no fused multiply-add), so scores are reproducible
// bit for bit.
namespace zq_zxcvbn {

// A point of the curve: x is log10 of the guess count, y the score.
struct Point {
  float x;
  float y;
};

// y = x * slope + intercept.
struct Line {
  float slope;
  float intercept;

  float at(float x) const;
};

// One piece of the curve: its line, used for x below `upper_bound`.
struct Segment {
  Line line;
  float upper_bound;  // exclusive
};

enum class ScoreError : std::uint8_t {
  // The guess estimate is negative: there was no password to estimate.
  NegativeLog10Guesses,
};

// The line through `a` and `b` (a.x != b.x): slope (b.y - a.y) / (b.x - a.x),
// intercept a.y - a.x * slope.
Line line_from_points(Point a, Point b);

// The score for `log10_guesses`: the line of the first segment whose upper
// bound exceeds it, or 100 beyond the last segment. Fails only for a
// negative value.
std::expected<float, ScoreError> zq_score_from_zxcvbn(float log10_guesses);

}  // namespace zq_zxcvbn
