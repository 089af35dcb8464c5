/*
 * Changes an environment variable for the length of a scope in tests. The environment is shared by
 * the whole process, so nested guards must end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/zq-log/unredact.h"

namespace zq_log::testing_support {

// Sets ZQ_UNREDACT_LOGS (or unsets it for nothing) and restores it after.
class ScopedUnredactValue {
 public:
  explicit ScopedUnredactValue(const std::optional<std::string>& value) {
    // Copied into a string because the pointer from getenv may not survive the set that follows.
    if (const char* old = std::getenv(loggable::kUnredactVariable)) previous_ = old;
    set(value);
  }
  ~ScopedUnredactValue() { set(previous_); }

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(loggable::kUnredactVariable, value->c_str(), 1);
    } else {
      unsetenv(loggable::kUnredactVariable);
    }
  }
  std::optional<std::string> previous_;
};

}  // namespace zq_log::testing_support
