#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "foundation/zq-log/facade.h"
#include "foundation/zq-log/loggable_arguments.h"

namespace zq_log {

// The module path every record carries.
inline constexpr std::string_view kModulePath = "zq_log::private";

// "K7:" followed by the file path, a colon and the line.
std::string target_for(std::string_view file, std::uint32_t line);

}  // namespace zq_log

// `private` is a keyword, hence the trailing underscore.
namespace zq_log::private_ {

// Emits one record unless `level` is above the maximum level; without a
// sink the record is dropped unformatted. Call it through ZQ_LOG, which
// fixes the target and source location of the call site.
void __private_api_log(const wrappers::LoggableArguments& args, Level level,
                       std::string_view target, std::string_view file, std::uint32_t line);

}  // namespace zq_log::private_

#define ZQ_LOG_STRINGIFY_DETAIL(x) #x
#define ZQ_LOG_STRINGIFY(x) ZQ_LOG_STRINGIFY_DETAIL(x)

// ZQ_LOG(level, "template with {} placeholders", loggable values...)
// Logs at `level` (a zq_log::Level) with the target "K7:<file>:<line>" of
// the call site. Nothing is evaluated beyond the level check when the level
// is disabled.
#define ZQ_LOG(level, ...)                                                    \
  do {                                                                        \
    const ::zq_log::Level zq_log_level_ = (level);                            \
    if (::zq_log::enabled(zq_log_level_)) {                                   \
      ::zq_log::private_::__private_api_log(                                  \
          ::zq_log::wrappers::LoggableArguments(__VA_ARGS__), zq_log_level_,  \
          "K7:" __FILE__ ":" ZQ_LOG_STRINGIFY(__LINE__), __FILE__, __LINE__); \
    }                                                                         \
  } while (false)
