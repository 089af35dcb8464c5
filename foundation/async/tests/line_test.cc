#include "foundation/async/line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

using testing::ContinuationLog;
using testing::make_text_future;
using testing::poll;

// One turn at `mutex`: "taken" or "refused".
Task<std::string> one_turn(const Line& line, AsyncMutex& mutex) {
  std::optional<AsyncMutexGuard> turn = co_await line.take_turn(mutex);
  co_return turn ? "taken" : "refused";
}

// A turn held while waiting for `between`, then let go, then another turn
// (in `second_line`).
Task<std::string> two_turns(const Line& line, const Line& second_line, AsyncMutex& mutex,
                            OneShotEvent<int>& between) {
  std::optional<AsyncMutexGuard> first = co_await line.take_turn(mutex);
  if (!first) co_return "first refused";
  co_await between;
  first.reset();
  std::optional<AsyncMutexGuard> second = co_await second_line.take_turn(mutex);
  co_return second ? "second taken" : "second refused";
}

// Ending the calls in line refuses every later turn of each call that had
// joined (the holder's next turn, and a waiter once the lock comes to it,
// which it then lets go), and no turn of a call that joins afterwards or of
// another line.
TEST(LineTest, EndingTheLineRefusesTheCallsInItAndNoOthers) {
  for (bool same_line : {true, false}) {
    SCOPED_TRACE(same_line ? "second turn in the same line" : "second turn in another line");
    Line line;
    Line other;
    AsyncMutex mutex;
    auto [event, completer] = make_one_shot<int>();
    auto holder = make_text_future(two_turns(line, same_line ? line : other, mutex, event));
    auto waiter = make_text_future(one_turn(line, mutex));
    ContinuationLog holder_log;
    ContinuationLog waiter_log;
    poll(*holder, holder_log);
    poll(*waiter, waiter_log);
    EXPECT_TRUE(waiter_log.codes().empty()) << "waits behind the holder";

    line.end_calls_in_line();
    completer.complete(1);
    ASSERT_TRUE(holder_log.wait_for_calls(1));
    poll(*holder, holder_log);  // lets its first turn go: the lock passes to the waiter
    ASSERT_TRUE(waiter_log.wait_for_calls(1));
    poll(*waiter, waiter_log);
    EXPECT_EQ(waiter->complete(), "refused");
    if (!same_line) {
      // Its turn in the other line came once the refused waiter let go.
      ASSERT_TRUE(holder_log.wait_for_calls(2));
      poll(*holder, holder_log);
    }
    EXPECT_EQ(holder->complete(), same_line ? "second refused" : "second taken");
    EXPECT_TRUE(mutex.try_lock().has_value());

    auto later = make_text_future(one_turn(line, mutex));
    ContinuationLog later_log;
    poll(*later, later_log);
    EXPECT_EQ(later->complete(), "taken");
  }
}

}  // namespace
}  // namespace zq_async
