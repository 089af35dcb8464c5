#pragma once

// Small figures the benchmark programs take of their rounds.

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zq_bench {

// This process's CPU time so far (user + system, all threads), in ms.
inline double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace zq_bench
