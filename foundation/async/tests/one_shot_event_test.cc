/*
 * Follows a value from a completer to a coroutine awaiting the paired event, when it arrives
 * early, from another thread, twice or not at all. Each test wraps receive() in a text future and
 * polls it by hand, with the log recording the continuation codes. A maybe-ready code only asks
 * for another poll; the result is read after a ready one.
 */
#include "foundation/async/one_shot_event.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

using testing::ContinuationLog;
using testing::make_text_future;
using testing::poll;

// Takes the event by value, so it lives in the coroutine's frame for as long as the body waits on
// it.
Task<std::string> receive(OneShotEvent<std::string> event) { co_return co_await event; }

TEST(OneShotEventTest, ValueDeliveredBeforeTheAwaitIsTakenWithoutWaiting) {
  auto [event, completer] = make_one_shot<std::string>();
  completer.complete("early");
  auto future = make_text_future(receive(std::move(event)));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(future->complete(), "early");
}

TEST(OneShotEventTest, ValueDeliveredFromAnotherThreadWakesTheFuture) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(receive(std::move(event)));
  ContinuationLog log;
  poll(*future, log);
  // The lambda owns the completer, and join() returns only after complete() has run on the other
  // thread.
  std::thread([completer = std::move(completer)]() mutable { completer.complete("late"); }).join();
  ASSERT_EQ(log.codes_after(1), std::vector<int>{kPollMaybeReady});
  poll(*future, log);
  EXPECT_EQ(future->complete(), "late");
}

TEST(OneShotEventTest, OnlyTheFirstCompletionCounts) {
  auto [event, completer] = make_one_shot<std::string>();
  completer.complete("first");
  // Ignored: it neither replaces the stored value nor fails.
  completer.complete("second");
  auto future = make_text_future(receive(std::move(event)));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(future->complete(), "first");
}

TEST(OneShotEventTest, AbandonedCompleterEndsTheWaitWithABrokenInvariant) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(receive(std::move(event)));
  ContinuationLog log;
  poll(*future, log);
  { auto dropped = std::move(completer); }
  // Destroying the completer wakes the waiting body as a value would. The failure shows only once
  // the next poll resumes it, as the text complete() returns.
  ASSERT_EQ(log.codes_after(1), std::vector<int>{kPollMaybeReady});
  poll(*future, log);
  EXPECT_EQ(future->complete(),
            "trapped: internal error: entered unreachable code: a one-shot event was abandoned "
            "before it completed");
}

}  // namespace
}  // namespace zq_async
