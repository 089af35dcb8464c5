#pragma once

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "foundation/zq-log/log.h"

namespace zq_log::loggable::option {

struct OptionExt {
  // Returns `value` unchanged. When it is empty and `level` is enabled,
  // logs `message` (verbatim) with the caller's location as target. Never
  // formats anything for a present value.
  template <typename T>
  static std::optional<T> log_none_msg_at_level(
      std::optional<T> value, Level level, std::string_view message,
      std::source_location location = std::source_location::current()) {
    if (!value && enabled(level)) {
      const std::string target = target_for(location.file_name(), location.line());
      private_::__private_api_log(wrappers::LoggableArguments::verbatim(message), level, target,
                                  location.file_name(), location.line());
    }
    return value;
  }
};

}  // namespace zq_log::loggable::option
