/*
 * Builds target texts and passes records to the installed sink.
 */
#include "foundation/zq-log/log.h"

namespace zq_log {

std::string target_for(std::string_view file, std::uint32_t line) {
  std::string target = "K7:";
  target += file;
  target += ':';
  target += std::to_string(line);
  return target;
}

}  // namespace zq_log

namespace zq_log::private_ {

void __private_api_log(const wrappers::LoggableArguments& args, Level level,
                       std::string_view target, std::string_view file, std::uint32_t line) {
  // ZQ_LOG has already checked the level; this covers direct calls.
  if (!enabled(level)) return;
  // Loaded once, so the null check and the call use the same pointer even if set_sink runs in
  // between.
  Sink* destination = sink();
  if (destination == nullptr) return;
  destination->log(Record{level, target, kModulePath, file, line, args});
}

}  // namespace zq_log::private_
