#pragma once

// The process's resident memory, for tests and benchmarks that check what a
// piece of work leaves behind (header only; Linux).

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace zq_test_support {

// Resident memory in megabytes, from /proc/self/statm; 0 where unreadable.
inline double resident_megabytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// The value of `name` in /proc/self/status (VmRSS, VmHWM, ...), in KiB.
inline long status_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  throw std::runtime_error("no " + name + " in /proc/self/status");
}

}  // namespace zq_test_support
