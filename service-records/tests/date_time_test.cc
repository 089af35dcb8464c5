/*
 * Checks date-times with an offset in both directions, from RFC 3339 text to an instant and back,
 * together with the limits of the range and the JSON reader. An instant is held as Unix seconds in
 * UTC, a nanosecond part and the offset in seconds, and the tables give all three so that an error
 * in one cannot hide behind another. Failures are compared by their full message.
 */
#include "service-records/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/read.h"
#include "service-records/date_time_json.h"

namespace zq_q4_types::date_time {
namespace {

// The offset is subtracted to reach UTC: 12:34:56.5+02:00 is 10:34:56.5, so the seconds are
// 951782400 + 38096 = 951820496. With -00:30, the last second of 1969 lands in 1970, at 1799.
// Digits beyond the ninth are cut and not rounded: .1234567899 gives 123456789 nanoseconds.
TEST(OffsetDateTimeTest, ParsesRfc3339) {
  // Expected instants computed with Python's datetime.
  struct Case {
    std::string text;
    std::int64_t unix_seconds;
    std::uint32_t nanosecond;
    std::int32_t offset_seconds;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"2026-12-16T11:55:01Z", 1797422101, 0, 0},
      {"2026-12-16t11:55:01z", 1797422101, 0, 0},
      {"2000-02-29T12:34:56.5+02:00", 951820496, 500000000, 7200},
      {"1969-12-31T23:59:59.999999-00:30", 1799, 999999000, -1800},
      {"2024-03-10T02:00:00-23:59", 1710122340, 0, -86340},
      {"2026-12-16T11:55:01+00:00", 1797422101, 0, 0},
      {"2026-12-16T11:55:01-00:00", 1797422101, 0, 0},
      {"2026-12-16T11:55:01.1234567899Z", 1797422101, 123456789, 0},
      {"0000-01-01T00:00:00Z", -62167219200, 0, 0},
      {"0001-01-01T00:00:00Z", -62135596800, 0, 0},
      {"9999-12-31T23:59:59Z", 253402300799, 0, 0},
      {"2000-02-29T00:00:00Z", 951782400, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto time = OffsetDateTime::parse_rfc3339(c.text);
    ASSERT_TRUE(time.has_value()) << time.error();
    // The plain check has to agree with the parser, here and for the refused texts below.
    EXPECT_TRUE(OffsetDateTime::is_rfc3339(c.text));
    EXPECT_EQ(time->unix_seconds(), c.unix_seconds);
    EXPECT_EQ(time->nanosecond(), c.nanosecond);
    EXPECT_EQ(time->offset_seconds(), c.offset_seconds);
  }
}

// Each message names the part where parsing stopped. "11:55Z" is blamed on the minutes because a
// ':' must follow them. 1900 has no 29 February, being divisible by 100 but not by 400, whereas
// the same day in 2000 parses above. A second of 60 is refused too.
TEST(OffsetDateTimeTest, RefusesTextsThatAreNotRfc3339) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"2026-12-16", "expected 'T' after the date"},
      {"2026-12-16 11:55:01Z", "expected 'T' after the date"},
      {"2026-12-16T11:55:01", "expected 'Z' or a numeric offset"},
      {"2026-12-16T11:55Z", "expected two-digit minutes and ':'"},
      {"26-12-16T11:55:01Z", "expected a four-digit year and '-'"},
      {"+2026-12-16T11:55:01Z", "expected a four-digit year and '-'"},
      {"2026-13-01T00:00:00Z", "the date does not exist"},
      {"2026-02-29T00:00:00Z", "the date does not exist"},
      {"1900-02-29T00:00:00Z", "the date does not exist"},
      {"2026-00-10T00:00:00Z", "the date does not exist"},
      {"2026-12-16T24:00:00Z", "the time of day does not exist"},
      {"2026-12-16T23:60:00Z", "the time of day does not exist"},
      {"2026-12-31T23:59:60Z", "the time of day does not exist"},
      {"2026-12-16T11:55:01.Z", "expected digits after '.'"},
      {"2026-12-16T11:55:01+0200", "expected two-digit offset hours and ':'"},
      {"2026-12-16T11:55:01+24:00", "the offset is out of range"},
      {"2026-12-16T11:55:01+02:60", "the offset is out of range"},
      {"2026-12-16T11:55:01Z ", "unexpected characters after the offset"},
      {"", "expected a four-digit year and '-'"},
      {"2026-12-16T11:55:0aZ", "expected two-digit seconds"},
      {"2026-12-16X11:55:01Z", "expected 'T' after the date"},
      {"2026-04-31T00:00:00Z", "the date does not exist"},
      {"2026-12-16T11:55:01+", "expected two-digit offset hours and ':'"},
      {"2026-12-16T11:55:01Y", "expected 'Z' or a numeric offset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto time = OffsetDateTime::parse_rfc3339(c.text);
    ASSERT_FALSE(time.has_value());
    EXPECT_FALSE(OffsetDateTime::is_rfc3339(c.text));
    // The prefix is common to all failures; the table holds the part after it.
    EXPECT_EQ(time.error(), "invalid RFC 3339 date-time: " + c.error);
  }
}

// The fraction is written without trailing zeros and left out when it is zero: 500000000 gives
// ".5", and 1 gives ".000000001". A zero offset is written as "Z".
TEST(OffsetDateTimeTest, Formats) {
  struct Case {
    std::int64_t unix_seconds;
    std::uint32_t nanosecond;
    std::int32_t offset_seconds;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00Z"},
      {1797422101, 0, 0, "2026-12-16T11:55:01Z"},
      {951820496, 500000000, 7200, "2000-02-29T12:34:56.5+02:00"},
      {1799, 999999000, -1800, "1969-12-31T23:59:59.999999-00:30"},
      {1, 1, 0, "1970-01-01T00:00:01.000000001Z"},
      {1710122340, 0, -86340, "2024-03-10T02:00:00-23:59"},
      {-62167219200, 0, 0, "0000-01-01T00:00:00Z"},
      {253402300799, 0, 0, "9999-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto time = OffsetDateTime::from_unix(c.unix_seconds, c.nanosecond, c.offset_seconds);
    ASSERT_TRUE(time.has_value());
    EXPECT_EQ(time->format_rfc3339(), c.text);
    // Parsing the text again must restore the same value, including its offset.
    EXPECT_EQ(OffsetDateTime::parse_rfc3339(c.text), *time);
  }
}

// Both values are valid date-times that RFC 3339 has no notation for, so creating them succeeds
// and only formatting fails.
TEST(OffsetDateTimeTest, FormatFailures) {
  // The year -1 lies outside RFC 3339.
  auto year_minus_one = OffsetDateTime::from_unix(-62167219200 - 1);
  ASSERT_TRUE(year_minus_one.has_value());
  EXPECT_EQ(year_minus_one->format_rfc3339(),
            std::unexpected(
                std::string("the year -1 cannot be written in RFC 3339, which takes 0 to 9999")));
  // 61 seconds are one minute and one second, but the written offset has only hours and minutes.
  auto offset_seconds = OffsetDateTime::from_unix(0, 0, 61);
  ASSERT_TRUE(offset_seconds.has_value());
  EXPECT_EQ(offset_seconds->format_rfc3339(),
            std::unexpected(std::string("an offset with seconds cannot be written in RFC 3339")));
}

// Both limits are inclusive, and one second beyond either of them is refused.
TEST(OffsetDateTimeTest, FromUnixRange) {
  EXPECT_TRUE(OffsetDateTime::from_unix(OffsetDateTime::kMinUnixSeconds));
  EXPECT_TRUE(OffsetDateTime::from_unix(OffsetDateTime::kMaxUnixSeconds));
  EXPECT_FALSE(OffsetDateTime::from_unix(OffsetDateTime::kMinUnixSeconds - 1));
  EXPECT_FALSE(OffsetDateTime::from_unix(OffsetDateTime::kMaxUnixSeconds + 1));
  // The local date must lie in range as well.
  EXPECT_FALSE(OffsetDateTime::from_unix(OffsetDateTime::kMaxUnixSeconds - 3600, 0, 7200));
  // At the lower limit, an offset of -60 puts the local time one minute below the range.
  EXPECT_FALSE(OffsetDateTime::from_unix(OffsetDateTime::kMinUnixSeconds, 0, -60));
  // The nanosecond part must stay below one full second, and the offset below one full day in
  // either direction; the last line takes the largest accepted nanosecond and the lowest accepted
  // offset.
  EXPECT_FALSE(OffsetDateTime::from_unix(0, 1000000000));
  EXPECT_FALSE(OffsetDateTime::from_unix(0, 0, 86400));
  EXPECT_FALSE(OffsetDateTime::from_unix(0, 0, -86400));
  EXPECT_TRUE(OffsetDateTime::from_unix(0, 999999999, -86399));
}

// Null is refused like any other value that is not a string, so it does not stand for an absent
// time here.
TEST(OffsetDateTimeJsonTest, ReadsStringsOnly) {
  auto time = zq_json::from_text(R"("2026-12-16T11:55:01Z")", read_date_time);
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->unix_seconds(), 1797422101);
  EXPECT_EQ(zq_json::from_text("7", read_date_time).error().message(),
            "invalid type: integer `7`, expected an RFC 3339 date-time");
  EXPECT_EQ(zq_json::from_text("null", read_date_time).error().message(),
            "invalid type: null, expected an RFC 3339 date-time");
  auto bad = zq_json::from_text(R"("2026-12-16")", read_date_time);
  ASSERT_FALSE(bad.has_value());
  // Here to_string adds the position to the message. The text has ten characters and two quotes,
  // so column 12 is the closing quote.
  EXPECT_EQ(bad.error().to_string().view(),
            "invalid RFC 3339 date-time: expected 'T' after the date at line 1 column 12");
}

}  // namespace
}  // namespace zq_q4_types::date_time
