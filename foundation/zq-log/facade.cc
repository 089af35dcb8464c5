/*
 * Keeps the process-wide maximum level and the sink pointer in two independent atomics, so threads
 * can read them without a lock.
 */
#include "foundation/zq-log/facade.h"

#include <atomic>

namespace zq_log {
namespace {

std::atomic<int> max_level_value{static_cast<int>(LevelFilter::Off)};
std::atomic<Sink*> installed_sink{nullptr};

}  // namespace

LevelFilter max_level() {
  return static_cast<LevelFilter>(max_level_value.load(std::memory_order_relaxed));
}

void set_max_level(LevelFilter level) {
  max_level_value.store(static_cast<int>(level), std::memory_order_relaxed);
}

bool enabled(Level level) {
  // A lower number is more severe; Off is 0, below Error at 1, so it lets no level through.
  return static_cast<int>(level) <= max_level_value.load(std::memory_order_relaxed);
}

// Pairs with the acquire load in sink(): a thread that sees the pointer also sees the writes made
// to the sink before it was installed.
void set_sink(Sink* sink) { installed_sink.store(sink, std::memory_order_release); }

Sink* sink() { return installed_sink.load(std::memory_order_acquire); }

}  // namespace zq_log
