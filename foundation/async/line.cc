/*
 * Grants a lock only while the line's count of ends equals the count noted at the call's first
 * turn.
 */
#include "foundation/async/line.h"

#include <algorithm>

namespace zq_async {

std::uint64_t Line::next_id() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1) + 1;
}

Task<std::optional<AsyncMutexGuard>> Line::take_turn(AsyncMutex& mutex) const {
  detail::DriveContext& call = co_await detail::CurrentCall{};
  auto joined = std::ranges::find(call.joined_lines, id_, &detail::JoinedLine::line);
  if (joined == call.joined_lines.end()) {
    call.joined_lines.push_back({.line = id_, .ends_seen = ends_.load()});
    joined = call.joined_lines.end() - 1;
  }
  const std::uint64_t ends_seen = joined->ends_seen;
  if (ends_.load() != ends_seen) co_return std::nullopt;
  AsyncMutexGuard guard = co_await mutex.lock();
  // The line may have ended while this call waited; returning here destroys the guard, which
  // passes the lock on.
  if (ends_.load() != ends_seen) co_return std::nullopt;
  co_return std::move(guard);
}

}  // namespace zq_async
