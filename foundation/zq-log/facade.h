#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/zq-log/loggable_arguments.h"

// The logging facade: levels, a process-wide maximum level and an optional
// sink. The maximum level starts at Off and no sink is installed, and the
// library changes neither: records are discarded before anything is
// formatted. Tests (and only tests) install a sink and raise the level.
namespace zq_log {

enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
enum class LevelFilter : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One log record, valid only during Sink::log.
struct Record {
  Level level;
  std::string_view target;
  std::string_view module_path;
  std::string_view file;
  std::uint32_t line;
  // The message, formatted only when the sink prints it.
  const wrappers::LoggableArguments& args;
};

// Receives records; may be called from any thread at once.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void log(const Record& record) = 0;
};

LevelFilter max_level();
void set_max_level(LevelFilter level);
// True when records at `level` pass the maximum level.
bool enabled(Level level);

// Installs `sink` (nullptr: none); the caller keeps it alive while installed.
void set_sink(Sink* sink);
Sink* sink();

}  // namespace zq_log
