#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "foundation/async/async_mutex.h"
#include "foundation/async/task.h"

namespace zq_async {

// The calls that take turns at a group of locks (a client's), and the one
// rule that ends them together: once end_calls_in_line() is called, every
// call that had joined the line by then is refused each later turn, at
// once, and one waiting for a lock is refused when the lock comes to it
// (and lets it go). A call that joins afterwards takes turns as usual.
//
// A call is the body one Future drives, with every task it awaits; it
// joins the line at its first turn and stays in it until it ends.
//
// Threading: end_calls_in_line() from any thread (it only counts);
// take_turn() inside a Future's body.
class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;

  // Waits for `mutex` and takes it in the calling call's turn; empty when
  // the line ended the calls it held since this call joined. `mutex` must
  // outlive the task.
  Task<std::optional<AsyncMutexGuard>> take_turn(AsyncMutex& mutex) const;

  // Ends every call in line now. Never blocks.
  void end_calls_in_line() noexcept { ends_.fetch_add(1); }

 private:
  static std::uint64_t next_id() noexcept;

  const std::uint64_t id_ = next_id();
  std::atomic<std::uint64_t> ends_{0};
};

}  // namespace zq_async
