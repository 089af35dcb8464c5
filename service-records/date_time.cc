/*
 * Converts between RFC 3339 text and an instant stored as UTC seconds, nanoseconds and an offset.
 * Parsing reads the text left to right with a Cursor, computes the seconds as if the local time
 * were UTC, then subtracts the offset; formatting adds the offset back and splits the sum into a
 * date and a time of day. is_rfc3339 answers yes or no and has its own path for 20-character
 * texts, so the rules for digits, dates and times there and in parse_rfc3339 must change together.
 */
#include "service-records/date_time.h"

#include <chrono>
#include <cstdio>

namespace zq_q4_types::date_time {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

bool in_range(std::int64_t unix_seconds) {
  return unix_seconds >= OffsetDateTime::kMinUnixSeconds &&
         unix_seconds <= OffsetDateTime::kMaxUnixSeconds;
}

// Reads the characters of a parse one by one.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }
  // Gives NUL at the end, which matches no digit, separator or sign that the parser looks for, so
  // callers need no separate end check.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }

  // Exactly `count` decimal digits.
  std::optional<int> digits(int count) {
    // On failure the digits already read stay consumed; parse_rfc3339 gives up at that point, so
    // nothing rereads them.
    int value = 0;
    for (int i = 0; i < count; ++i) {
      const char c = peek();
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
      advance();
    }
    return value;
  }

  bool accept(char c) {
    if (peek() != c) return false;
    advance();
    return true;
  }
  bool accept_either(char a, char b) { return accept(a) || accept(b); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::unexpected<std::string> invalid(std::string_view what) {
  return std::unexpected("invalid RFC 3339 date-time: " + std::string(what));
}

// Seconds since the epoch of a civil date and time of day (the date must
// exist).
std::int64_t to_unix(const std::chrono::year_month_day& date, int hour, int minute, int second) {
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

}  // namespace

std::optional<OffsetDateTime> OffsetDateTime::from_unix(std::int64_t unix_seconds,
                                                        std::uint32_t nanosecond,
                                                        std::int32_t offset_seconds) {
  if (nanosecond >= kNanosPerSecond) return std::nullopt;
  if (offset_seconds <= -kSecondsPerDay || offset_seconds >= kSecondsPerDay) return std::nullopt;
  // The first test also keeps the sum in the second from overflowing, since `||` stops before
  // adding an offset to an out-of-range value.
  if (!in_range(unix_seconds) || !in_range(unix_seconds + offset_seconds)) return std::nullopt;
  return OffsetDateTime(unix_seconds, nanosecond, offset_seconds);
}

std::expected<OffsetDateTime, std::string> OffsetDateTime::parse_rfc3339(std::string_view text) {
  Cursor in(text);
  const auto year = in.digits(4);
  if (!year || !in.accept('-')) return invalid("expected a four-digit year and '-'");
  const auto month = in.digits(2);
  if (!month || !in.accept('-')) return invalid("expected a two-digit month and '-'");
  const auto day = in.digits(2);
  if (!day) return invalid("expected a two-digit day");
  const std::chrono::year_month_day date{std::chrono::year(*year),
                                         std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // Catches month 13 or 30 February, and has to come before to_unix, which needs a real date.
  if (!date.ok()) return invalid("the date does not exist");
  if (!in.accept_either('T', 't')) return invalid("expected 'T' after the date");
  const auto hour = in.digits(2);
  if (!hour || !in.accept(':')) return invalid("expected two-digit hours and ':'");
  const auto minute = in.digits(2);
  if (!minute || !in.accept(':')) return invalid("expected two-digit minutes and ':'");
  const auto second = in.digits(2);
  if (!second) return invalid("expected two-digit seconds");
  if (*hour > 23 || *minute > 59 || *second > 59) return invalid("the time of day does not exist");

  std::uint32_t nanosecond = 0;
  if (in.accept('.')) {
    int count = 0;
    for (char c = in.peek(); c >= '0' && c <= '9'; c = in.peek()) {
      // Digits past the ninth are consumed but not added, so the value stays below 1e9 and fits 32
      // bits.
      if (count < 9) nanosecond = nanosecond * 10 + static_cast<std::uint32_t>(c - '0');
      ++count;
      in.advance();
    }
    if (count == 0) return invalid("expected digits after '.'");
    // Scales a short fraction to nanoseconds: ".25" gives 25 with count 2, and seven more tens
    // make 250000000.
    for (; count < 9; ++count) nanosecond *= 10;
  }

  std::int32_t offset_seconds = 0;
  if (!in.accept_either('Z', 'z')) {
    const char sign = in.peek();
    if (sign != '+' && sign != '-') return invalid("expected 'Z' or a numeric offset");
    in.advance();
    const auto offset_hours = in.digits(2);
    if (!offset_hours || !in.accept(':')) return invalid("expected two-digit offset hours and ':'");
    const auto offset_minutes = in.digits(2);
    if (!offset_minutes) return invalid("expected two-digit offset minutes");
    if (*offset_hours > 23 || *offset_minutes > 59) return invalid("the offset is out of range");
    offset_seconds = *offset_hours * 3600 + *offset_minutes * 60;
    // The sign covers hours and minutes together: "-05:30" is -(18000 + 1800) = -19800.
    if (sign == '-') offset_seconds = -offset_seconds;
  }
  if (!in.at_end()) return invalid("unexpected characters after the offset");

  const std::int64_t local = to_unix(date, *hour, *minute, *second);
  // Local time is ahead of UTC by the offset: 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0.
  return OffsetDateTime(local - offset_seconds, nanosecond, offset_seconds);
}

bool OffsetDateTime::is_rfc3339(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SSZ": 20 characters, digits where the form has them.
  constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
  // No other accepted form has 20 characters: a fraction needs at least 22 and a numeric offset
  // 25. A text of this length can therefore be decided here alone.
  if (text.size() != kForm.size()) return parse_rfc3339(text).has_value();
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const char c = text[i];
    const bool fits = kForm[i] == '0'   ? c >= '0' && c <= '9'
                      : kForm[i] == 'T' ? c == 'T' || c == 't'
                      : kForm[i] == 'Z' ? c == 'Z' || c == 'z'
                                        : c == kForm[i];
    if (!fits) return false;
  }
  // Relies on the loop above having shown that these positions hold digits.
  auto number = [&](std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                         std::chrono::month(static_cast<unsigned>(number(5, 2))),
                                         std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  return date.ok() && number(11, 2) <= 23 && number(14, 2) <= 59 && number(17, 2) <= 59;
}

std::expected<std::string, std::string> OffsetDateTime::format_rfc3339() const {
  // Comes first because the offset is written in whole minutes below.
  if (offset_seconds_ % 60 != 0) {
    return std::unexpected("an offset with seconds cannot be written in RFC 3339");
  }
  const std::int64_t local = unix_seconds_ + offset_seconds_;
  // Rounds toward the past, not toward zero, so second_of_day stays in 0 to 86399: local -1 falls
  // on 1969-12-31 and gives -1 + 86400 = 86399, or 23:59:59.
  const auto day =
      std::chrono::floor<std::chrono::days>(std::chrono::sys_seconds(std::chrono::seconds(local)));
  const std::chrono::year_month_day date(day);
  const int year = static_cast<int>(date.year());
  // The class holds years down to -9999, but the text has just four digits and no sign.
  if (year < 0 || year > 9999) {
    return std::unexpected("the year " + std::to_string(year) +
                           " cannot be written in RFC 3339, which takes 0 to 9999");
  }
  const std::int64_t second_of_day = local - day.time_since_epoch().count() * kSecondsPerDay;

  char text[64];
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", year, static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(second_of_day / 3600),
      static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  std::string out(text, static_cast<std::size_t>(length));
  if (nanosecond_ != 0) {
    std::snprintf(text, sizeof text, ".%09u", nanosecond_);
    std::string_view fraction(text);
    // A nanosecond other than 0 has a nonzero digit, so trimming stops after the point: 250000000
    // gives ".250000000", then ".25".
    out += fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  if (offset_seconds_ == 0) {
    out += 'Z';
  } else {
    // Works on the size of the offset and writes the sign apart: -5400 gives 90 minutes, thus
    // "-01:30".
    const int minutes = (offset_seconds_ < 0 ? -offset_seconds_ : offset_seconds_) / 60;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset_seconds_ < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    out += text;
  }
  return out;
}

}  // namespace zq_q4_types::date_time
