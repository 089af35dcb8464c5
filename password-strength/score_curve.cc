/*
 * Joins neighbouring control points into straight segments and looks scores up in them. The
 * segments are built once, on the first non-negative lookup, and reused by later calls. A lookup
 * rejects negative input before it scans the segments in ascending order.
 */
#include "password-strength/score_curve.h"

#include <array>
#include <cstddef>

namespace zq_zxcvbn {
namespace {

// The x values must rise strictly: equal neighbours would make line_from_points divide by zero,
// and the scan relies on ascending bounds.
constexpr std::array<Point, 7> kControlPoints = {{
    {0.0f, 1.0f},
    {4.0f, 8.0f},
    {8.5f, 45.0f},
    {13.0f, 57.0f},
    {16.5f, 73.0f},
    {19.2f, 85.0f},
    {19.2658f, 100.0f},
}};

constexpr float kTopScore = 100.0f;

std::array<Segment, kControlPoints.size() - 1> build_segments() {
  std::array<Segment, kControlPoints.size() - 1> segments;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    segments[i] = Segment{line_from_points(kControlPoints[i], kControlPoints[i + 1]),
                          kControlPoints[i + 1].x};
  }
  return segments;
}

}  // namespace

float Line::at(float x) const {
  const float product = x * slope;
  return product + intercept;
}

Line line_from_points(Point a, Point b) {
  const float slope = (b.y - a.y) / (b.x - a.x);
  const float product = a.x * slope;
  return Line{slope, a.y - product};
}

std::expected<float, ScoreError> zq_score_from_zxcvbn(float log10_guesses) {
  if (log10_guesses < 0.0f) return std::unexpected(ScoreError::NegativeLog10Guesses);
  static const std::array<Segment, kControlPoints.size() - 1> kSegments = build_segments();
  // For 10.0, bounds 4 and 8.5 are passed over and 13 matches: 10 * 2.667 + 22.333 gives 49.
  for (const Segment& segment : kSegments) {
    if (segment.upper_bound > log10_guesses) return segment.line.at(log10_guesses);
  }
  return kTopScore;
}

}  // namespace zq_zxcvbn
