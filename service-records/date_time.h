#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

// A point in time with the UTC offset it was given in, and its RFC 3339
// text form. Depends on the standard library only.
namespace zq_q4_types::date_time {

// An instant (Unix seconds plus nanoseconds) and a UTC offset in seconds.
// Both the UTC and the local date lie in the years -9999 to 9999. Values
// compare by their parts: the same instant at two offsets is not equal.
class OffsetDateTime {
 public:
  // The earliest and latest whole seconds of the range (-9999-01-01T00:00:00Z
  // and 9999-12-31T23:59:59Z).
  static constexpr std::int64_t kMinUnixSeconds = -377705116800;
  static constexpr std::int64_t kMaxUnixSeconds = 253402300799;

  // The instant `unix_seconds` + `nanosecond` ns, seen at `offset_seconds`
  // east of UTC. Nothing when the nanosecond is 1e9 or more, the offset is
  // a day or more either way, or the UTC or the local date leaves the range.
  static std::optional<OffsetDateTime> from_unix(std::int64_t unix_seconds,
                                                 std::uint32_t nanosecond = 0,
                                                 std::int32_t offset_seconds = 0);

  // "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "T" and "Z" may be
  // lower case. The date and time must exist (leap seconds are refused);
  // fraction digits beyond the ninth are dropped. The error says what is
  // wrong without quoting the text.
  static std::expected<OffsetDateTime, std::string> parse_rfc3339(std::string_view text);

  // Whether parse_rfc3339 reads `text`, without building the date: quick
  // for the common form "YYYY-MM-DDTHH:MM:SSZ".
  static bool is_rfc3339(std::string_view text);

  // The local date and time followed by "Z" for offset 0, else "+HH:MM" or
  // "-HH:MM"; a fraction only when the nanosecond is not 0, without
  // trailing zeros. Fails when the local year is not 0 to 9999 or the
  // offset is not whole minutes.
  std::expected<std::string, std::string> format_rfc3339() const;

  // Whole seconds since the Unix epoch, rounded down.
  std::int64_t unix_seconds() const { return unix_seconds_; }
  std::uint32_t nanosecond() const { return nanosecond_; }
  std::int32_t offset_seconds() const { return offset_seconds_; }

  friend bool operator==(const OffsetDateTime&, const OffsetDateTime&) = default;

 private:
  OffsetDateTime(std::int64_t unix_seconds, std::uint32_t nanosecond, std::int32_t offset_seconds)
      : unix_seconds_(unix_seconds), nanosecond_(nanosecond), offset_seconds_(offset_seconds) {}

  std::int64_t unix_seconds_ = 0;
  std::uint32_t nanosecond_ = 0;
  std::int32_t offset_seconds_ = 0;
};

}  // namespace zq_q4_types::date_time
