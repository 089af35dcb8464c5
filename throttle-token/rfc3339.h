#pragma once

#include <chrono>
#include <string>

namespace zq_throttle_token {

// `time` in UTC as RFC 3339 with whole seconds and the suffix "Z", e.g.
// "2026-12-16T11:55:01Z". Years 0 to 9999 only: every instant a
// nanosecond time point of the wall clock can hold is within them.
std::string format_rfc3339_utc(std::chrono::sys_seconds time);

}  // namespace zq_throttle_token
