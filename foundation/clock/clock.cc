/*
 * Reads the system clock and reduces it to whole seconds, each function building on the one
 * before.
 */
#include "foundation/clock/clock.h"

namespace zq_now {

TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::uint64_t seconds_since_epoch(TimePoint time) {
  // floor rounds towards minus infinity: -1 ns becomes -1 s, which the next line turns into 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t now_in_seconds() { return seconds_since_epoch(now()); }

std::int64_t now_in_seconds_signed() { return static_cast<std::int64_t>(now_in_seconds()); }

}  // namespace zq_now
