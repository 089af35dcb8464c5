#pragma once

#include <chrono>
#include <cstdint>

// The wall clock. No state; callable from any thread.
namespace zq_now {

// A wall-clock instant with nanosecond resolution, counted from the Unix epoch.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

TimePoint now();

// Whole seconds from the Unix epoch to `time` (the fraction dropped); 0 for
// an instant before the epoch.
std::uint64_t seconds_since_epoch(TimePoint time);

// seconds_since_epoch(now()).
std::uint64_t now_in_seconds();

// The same number as now_in_seconds, signed.
std::int64_t now_in_seconds_signed();

}  // namespace zq_now
