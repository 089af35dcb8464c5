#pragma once

// The process's resident memory, for tests and benchmarks that check what a
// piece of work leaves behind (header only; Linux).

#include <unistd.h>

#include <fstream>

namespace zq_test_support {

// Resident memory in megabytes, from /proc/self/statm; 0 where unreadable.
inline double resident_megabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

}  // namespace zq_test_support
