/*
 * Compares formatted UTC times with fixed texts at day, year and leap-day boundaries.
 */
#include "throttle-token/rfc3339.h"

#include <gtest/gtest.h>

namespace zq_throttle_token {
namespace {

// At -1 the day must be rounded down, not toward zero, to give 23:59:59 of the day before.
// 951782400 falls on the leap day of 2000, and 253402300799 is the last second of year 9999, the
// highest year the formatter accepts.
TEST(FormatRfc3339Test, WholeSecondsInUtc) {
  struct Case {
    long long unix_seconds;
    const char* text;
  };
  // Expected texts from an independent calendar implementation.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},          {-1, "1969-12-31T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  {951868799, "2000-02-29T23:59:59Z"},
      {1704063601, "2023-12-31T23:00:01Z"}, {1704067199, "2023-12-31T23:59:59Z"},
      {4102444799, "2099-12-31T23:59:59Z"}, {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_rfc3339_utc(std::chrono::sys_seconds(std::chrono::seconds(c.unix_seconds))),
              c.text)
        << c.unix_seconds;
  }
}

}  // namespace
}  // namespace zq_throttle_token
