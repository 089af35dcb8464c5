/*
 * Drives futures by hand through poll, wake, cancel, free and complete, and checks the codes their
 * continuations receive. A test wraps a coroutine body in a future and polls it with a
 * ContinuationLog; a body that waits leaves that continuation stored until a completer, cancel,
 * free or newer poll uses it up. After kPollMaybeReady the test polls again so that the body can
 * go on, then takes the result with complete. Bodies hold references to their events, so the event
 * is declared before the future and outlives it.
 */
#include "foundation/async/future.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

using testing::ContinuationLog;
using testing::make_text_future;
using testing::poll;
using testing::waits_for;

Task<std::string> immediate(std::string text) { co_return text; }

Task<int> add_one(int value) { co_return value + 1; }

// Awaits one finished sub-task after another, so the total equals the iteration count: for 3 it
// goes 0, 1, 2, 3 and the result is "3".
Task<std::string> counts_through_sub_tasks(int iterations) {
  int total = 0;
  for (int i = 0; i < iterations; ++i) total = co_await add_one(total);
  co_return std::to_string(total);
}

// Throws only after the event has resumed it, so the exception starts in a later poll than the one
// that started the body.
Task<int> throws_after_waiting(OneShotEvent<int>& event) {
  co_await event;
  zq_unreachable::unreachable("sub-task gave up");
}

Task<std::string> awaits_throwing_sub_task(OneShotEvent<int>& event) {
  int value = co_await throws_after_waiting(event);
  co_return std::to_string(value);
}

// A leaf that is woken (from another thread) after it registered the waker
// but before the poll that suspended on it has stored the continuation.
class WokenWhileSuspending final : public Leaf {
 public:
  // Always false, so that co_await goes through await_suspend, where the wake is staged.
  bool await_ready() const noexcept { return false; }
  template <TaskPromise Promise>
  bool await_suspend(std::coroutine_handle<Promise> awaiting) {
    Waker waker = waker_of(awaiting);
    park(awaiting, *this);
    // Joining here puts the whole wake inside await_suspend, and so inside the poll, on every run.
    // It also keeps the by-reference captures valid for the thread's lifetime.
    std::thread([&] {
      // Set before the wake, so that a poll made in answer to it finds the leaf ready.
      ready_ = true;
      waker.wake();
    }).join();
    // Stays suspended although ready_ is already true; the body goes on in the next poll.
    return true;
  }
  void await_resume() const noexcept {}
  bool is_ready() const noexcept override { return ready_; }

 private:
  // Atomic because the waking thread writes it while is_ready may be called from another.
  std::atomic<bool> ready_ = false;
};

Task<std::string> woken_while_suspending() {
  WokenWhileSuspending leaf;
  co_await leaf;
  co_return "after wake";
}

TEST(FutureTest, BodyThatFinishesAtOnceIsReadyInTheFirstPoll) {
  auto future = make_text_future(immediate("done"));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(future->complete(), "done");
  EXPECT_EQ(future->complete(), std::nullopt) << "a second complete finds nothing";
  ContinuationLog after;
  poll(*future, after);
  EXPECT_EQ(after.codes(), std::vector<int>{kPollReady}) << "a spent future polls ready";
}

TEST(FutureTest, BodyIsNotStartedBeforeTheFirstPoll) {
  bool started = false;
  // The flag is a parameter rather than a capture: the coroutine frame keeps its parameters, while
  // captures stay in the lambda object.
  auto body = [](bool& flag) -> Task<std::string> {
    flag = true;
    co_return "ran";
  };
  auto future = make_text_future(body(started));
  EXPECT_FALSE(started);
  ContinuationLog log;
  poll(*future, log);
  EXPECT_TRUE(started);
}

// None of the million awaits has to wait, so a single poll runs them all; if each finished
// sub-task left a stack frame behind, that poll would overflow the stack.
TEST(FutureTest, SequentialSubTasksDoNotGrowTheStack) {
  auto future = make_text_future(counts_through_sub_tasks(1'000'000));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(future->complete(), "1000000");
}

TEST(FutureTest, WakeBeforeTheContinuationIsStoredFiresItAtOnce) {
  auto future = make_text_future(woken_while_suspending());
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollMaybeReady})
      << "the continuation fires with 1 before the poll returns";
  poll(*future, log);
  EXPECT_EQ(log.codes(), (std::vector<int>{kPollMaybeReady, kPollReady}));
  EXPECT_EQ(future->complete(), "after wake");
}

TEST(FutureTest, WakeFromAnotherThreadIsDeliveredOnADeliveryThread) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_TRUE(log.codes().empty()) << "the body waits, the continuation is stored";

  // Written by the worker and read only after the join, so it needs no lock.
  std::thread::id completing_thread;
  std::thread worker([&, completer = std::move(completer)]() mutable {
    completing_thread = std::this_thread::get_id();
    completer.complete("delivered");
  });
  worker.join();
  // The join proves only that complete returned; the delivery runs on a third thread and may come
  // later, hence the bounded wait.
  ASSERT_EQ(log.codes_after(1), std::vector<int>{kPollMaybeReady});
  EXPECT_NE(log.thread_of_call(0), completing_thread);
  EXPECT_NE(log.thread_of_call(0), std::this_thread::get_id());

  poll(*future, log);
  EXPECT_EQ(log.codes().back(), kPollReady);
  EXPECT_EQ(future->complete(), "delivered");
}

// No continuation is stored yet when cancel runs, so the only call is the READY that the later
// poll makes.
TEST(FutureTest, CancelBeforeTheFirstPollNeverRunsTheBody) {
  bool started = false;
  auto body = [](bool& flag) -> Task<std::string> {
    flag = true;
    co_return "ran";
  };
  auto future = make_text_future(body(started));
  future->cancel();
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_FALSE(started);
  EXPECT_EQ(future->complete(), std::nullopt);
}

TEST(FutureTest, CancelCallsAStoredContinuationWithReady) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  future->cancel();
  // Read without waiting, because cancel makes this call before it returns.
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  completer.complete("too late");
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady}) << "a wake after cancel changes nothing";
  EXPECT_EQ(future->complete(), std::nullopt);
}

TEST(FutureTest, FreeingAWaitingFutureCallsItsContinuationAndOutlivesLateWakes) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  future.reset();
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  std::thread([completer = std::move(completer)]() mutable {
    completer.complete("nobody listens");
  }).join();
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
}

// Separate logs tell the two continuations apart. READY to the older one means only that it was
// replaced: the body has not finished, and the newer one still gets the wake.
TEST(FutureTest, OverlappedPollReleasesTheOlderContinuation) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog first;
  ContinuationLog second;
  poll(*future, first);
  poll(*future, second);
  EXPECT_EQ(first.codes(), std::vector<int>{kPollReady});
  EXPECT_TRUE(second.codes().empty()) << "the body still waits; the newer continuation is stored";
  completer.complete("value");
  EXPECT_EQ(second.codes_after(1), std::vector<int>{kPollMaybeReady});
  poll(*future, second);
  EXPECT_EQ(future->complete(), "value");
}

TEST(FutureTest, CompleteBeforeTheBodyFinishedFindsNothingAndDropsTheBody) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  // Taking the result at a wait point ends the future for good, so the later completion cannot
  // bring the value back.
  EXPECT_EQ(future->complete(), std::nullopt);
  completer.complete("unseen");
  ContinuationLog after;
  poll(*future, after);
  EXPECT_EQ(after.codes(), std::vector<int>{kPollReady}) << "the body is gone";
  EXPECT_EQ(future->complete(), std::nullopt);
}

TEST(FutureTest, BrokenInvariantInASubTaskIsTrappedWithItsBareMessage) {
  auto [event, completer] = make_one_shot<int>();
  auto future = make_text_future(awaits_throwing_sub_task(event));
  ContinuationLog log;
  poll(*future, log);
  // The 7 only wakes the sub-task, which discards it and throws; the exception passes through the
  // awaiting task to the trap.
  completer.complete(7);
  ASSERT_TRUE(log.wait_for_calls(1));
  poll(*future, log);
  EXPECT_EQ(log.codes(), (std::vector<int>{kPollMaybeReady, kPollReady}));
  // The trap's text takes the place of the body's result, so a failed body polls READY and
  // completes like a successful one.
  EXPECT_EQ(future->complete(),
            "trapped: internal error: entered unreachable code: sub-task gave up");
}

TEST(FutureTest, PollBeforeTheLeafIsReadyKeepsWaiting) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  future->poll(&ContinuationLog::record, log.datum());  // spurious poll
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady}) << "only the overlapped older one";
  completer.complete("later");
  // The count includes the READY from the overlapped poll; waiting for one call would return at
  // once, before the wake was delivered.
  EXPECT_EQ(log.codes_after(2), (std::vector<int>{kPollReady, kPollMaybeReady}));
  poll(*future, log);
  EXPECT_EQ(future->complete(), "later");
}

}  // namespace
}  // namespace zq_async
