/*
 * Checks the conversion to seconds against fixed instants, and the clock functions against a
 * direct reading of the system clock.
 */
#include "foundation/clock/clock.h"

#include <gtest/gtest.h>

namespace zq_now {
namespace {

using std::chrono::nanoseconds;

TEST(ClockTest, SecondsSinceEpochDropsTheFractionAndClampsBeforeTheEpoch) {
  struct Case {
    std::int64_t nanos;
    std::uint64_t seconds;
  };
  // The values sit on both sides of a boundary: 999'999'999 ns is still second 0, and one more
  // nanosecond makes it 1.
  const Case cases[] = {
      {0, 0},  {999'999'999, 0},    {1'000'000'000, 1}, {1'700'000'000'999'999'999, 1'700'000'000},
      {-1, 0}, {-5'000'000'000, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(seconds_since_epoch(TimePoint(nanoseconds(c.nanos))), c.seconds) << c.nanos;
  }
}

TEST(ClockTest, NowIsTheCurrentWallClock) {
  // Read first, so it is a lower bound for the later readings; the 5 seconds below allow for a
  // slow run.
  const auto system_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  const std::uint64_t seconds = now_in_seconds();
  EXPECT_GE(seconds, static_cast<std::uint64_t>(system_seconds));
  EXPECT_LE(seconds, static_cast<std::uint64_t>(system_seconds) + 5);
  EXPECT_GE(now_in_seconds_signed(), static_cast<std::int64_t>(seconds));
  EXPECT_GE(now().time_since_epoch().count(), system_seconds * 1'000'000'000);
}

}  // namespace
}  // namespace zq_now
