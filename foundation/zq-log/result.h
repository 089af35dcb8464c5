#pragma once

#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <utility>

#include "foundation/zq-log/log.h"
#include "foundation/zq-log/loggable.h"

namespace zq_log::loggable::result {

// A failure waiting to be logged: a level, an optional message and the
// error (none when the operation succeeded).
template <Loggable Error>
class ResultLogger {
 public:
  ResultLogger(Level level, std::optional<std::string> message, std::optional<Error> error)
      : level_(level), message_(std::move(message)), error_(std::move(error)) {}

  // The logger for `result`'s error, if it holds one.
  template <typename T>
  static ResultLogger from_result(std::expected<T, Error> result, Level level,
                                  std::optional<std::string> message = std::nullopt) {
    std::optional<Error> error;
    if (!result) error.emplace(std::move(result.error()));
    return ResultLogger(level, std::move(message), std::move(error));
  }

  // Logs "<message>: <error>" (or the error's loggable text alone) with the
  // caller's location as target, when there is an error and the level is
  // enabled. The error is released in every case.
  void consume_err(std::source_location location = std::source_location::current()) && {
    std::optional<Error> error = std::exchange(error_, std::nullopt);
    if (!error || !enabled(level_)) return;
    const std::string target = target_for(location.file_name(), location.line());
    if (message_) {
      private_::__private_api_log(wrappers::LoggableArguments("{}: {}", *message_, *error), level_,
                                  target, location.file_name(), location.line());
    } else {
      private_::__private_api_log(wrappers::LoggableArguments("{}", *error), level_, target,
                                  location.file_name(), location.line());
    }
  }

 private:
  Level level_;
  std::optional<std::string> message_;
  std::optional<Error> error_;
};

}  // namespace zq_log::loggable::result
