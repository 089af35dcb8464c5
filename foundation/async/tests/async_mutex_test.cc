#include "foundation/async/async_mutex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

using testing::ContinuationLog;
using testing::make_text_future;
using testing::poll;

// Takes the lock, notes its name in `order`, and releases the lock.
Task<std::string> enter(AsyncMutex& mutex, std::vector<std::string>& order, std::string name) {
  AsyncMutexGuard guard = co_await mutex.lock();
  order.push_back(name);
  co_return name;
}

// Takes the lock and keeps it while waiting for `event`.
Task<std::string> hold_while_waiting(AsyncMutex& mutex, OneShotEvent<int>& event) {
  AsyncMutexGuard guard = co_await mutex.lock();
  co_await event;
  co_return "released";
}

TEST(AsyncMutexTest, FreeLockIsTakenWithoutWaiting) {
  AsyncMutex mutex;
  std::vector<std::string> order;
  auto future = make_text_future(enter(mutex, order, "only"));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(order, std::vector<std::string>{"only"});
  EXPECT_TRUE(mutex.try_lock().has_value()) << "the guard released the lock";
}

TEST(AsyncMutexTest, TryLockFailsWhileHeld) {
  AsyncMutex mutex;
  std::optional<AsyncMutexGuard> guard = mutex.try_lock();
  ASSERT_TRUE(guard.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  guard->unlock();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, WaitersGetTheLockInArrivalOrderAndResumeOnlyWhenPolled) {
  AsyncMutex mutex;
  std::vector<std::string> order;
  std::optional<AsyncMutexGuard> held = mutex.try_lock();
  std::vector<std::unique_ptr<testing::TextFuture>> futures;
  std::vector<std::unique_ptr<ContinuationLog>> logs;
  for (std::string name : {"first", "second", "third"}) {
    futures.push_back(make_text_future(enter(mutex, order, name)));
    logs.push_back(std::make_unique<ContinuationLog>());
    poll(*futures.back(), *logs.back());
    EXPECT_TRUE(logs.back()->codes().empty()) << name << " waits";
  }

  std::thread::id releasing_thread;
  std::thread([&] {
    releasing_thread = std::this_thread::get_id();
    held.reset();
  }).join();
  ASSERT_EQ(logs[0]->codes_after(1), std::vector<int>{kPollMaybeReady});
  EXPECT_NE(logs[0]->thread_of_call(0), releasing_thread)
      << "the releasing thread ran none of the waiter's host code";
  EXPECT_TRUE(order.empty()) << "the releasing thread ran none of the waiter's code";
  EXPECT_TRUE(logs[1]->codes().empty());

  for (std::size_t i = 0; i < futures.size(); ++i) {
    poll(*futures[i], *logs[i]);
    EXPECT_EQ(logs[i]->codes().back(), kPollReady);
    if (i + 1 < futures.size()) {
      EXPECT_EQ(logs[i + 1]->codes_after(1), std::vector<int>{kPollMaybeReady})
          << "releasing hands the lock to the next waiter";
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutexTest, NewRequestQueuesBehindALockBeingHandedOver) {
  AsyncMutex mutex;
  std::vector<std::string> order;
  std::optional<AsyncMutexGuard> held = mutex.try_lock();
  auto waiting = make_text_future(enter(mutex, order, "waiting"));
  ContinuationLog waiting_log;
  poll(*waiting, waiting_log);
  held.reset();  // handed to "waiting", which has not resumed yet
  EXPECT_FALSE(mutex.try_lock().has_value());
  auto late = make_text_future(enter(mutex, order, "late"));
  ContinuationLog late_log;
  poll(*late, late_log);
  EXPECT_TRUE(late_log.codes().empty());
  ASSERT_TRUE(waiting_log.wait_for_calls(1));
  poll(*waiting, waiting_log);
  ASSERT_TRUE(late_log.wait_for_calls(1));
  poll(*late, late_log);
  EXPECT_EQ(order, (std::vector<std::string>{"waiting", "late"}));
}

// A waiter freed while queued leaves the queue; one freed after the lock was
// handed to it (before it resumed) passes the lock on.
TEST(AsyncMutexTest, DestroyedWaiterNeverKeepsTheLockFromTheNext) {
  for (bool granted_before_freed : {false, true}) {
    SCOPED_TRACE(granted_before_freed ? "granted, then freed" : "freed while queued");
    AsyncMutex mutex;
    std::vector<std::string> order;
    std::optional<AsyncMutexGuard> held = mutex.try_lock();
    auto dropped = make_text_future(enter(mutex, order, "dropped"));
    auto kept = make_text_future(enter(mutex, order, "kept"));
    ContinuationLog dropped_log;
    ContinuationLog kept_log;
    poll(*dropped, dropped_log);
    poll(*kept, kept_log);
    if (granted_before_freed) held.reset();
    dropped.reset();
    // Its one call: 1 from the delivery of the hand-over, or 0 from the free.
    ASSERT_TRUE(dropped_log.wait_for_calls(1));
    if (!granted_before_freed) {
      EXPECT_EQ(dropped_log.codes(), std::vector<int>{kPollReady});
      EXPECT_TRUE(kept_log.codes().empty());
      held.reset();
    }
    EXPECT_EQ(kept_log.codes_after(1), std::vector<int>{kPollMaybeReady});
    poll(*kept, kept_log);
    EXPECT_EQ(order, std::vector<std::string>{"kept"});
    EXPECT_TRUE(mutex.try_lock().has_value());
  }
}

TEST(AsyncMutexTest, FreeingABodyAtItsWaitPointReleasesTheLockItHeld) {
  AsyncMutex mutex;
  auto [event, completer] = make_one_shot<int>();
  auto holder = make_text_future(hold_while_waiting(mutex, event));
  ContinuationLog log;
  poll(*holder, log);
  EXPECT_FALSE(mutex.try_lock().has_value());
  holder.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

// The continuation that cancel or free calls is host code, called last: by
// then the body is gone and the lock it held released, so a host that
// starts its next call from there finds the client free.
TEST(AsyncMutexTest, CancelAndFreeCallTheContinuationOnceTheLockIsReleased) {
  for (const bool free : {false, true}) {
    SCOPED_TRACE(free ? "free" : "cancel");
    AsyncMutex mutex;
    auto [event, completer] = make_one_shot<int>();
    auto holder = make_text_future(hold_while_waiting(mutex, event));
    struct Host {
      AsyncMutex* mutex;
      int calls = 0;
      bool lock_was_free = false;
      static void continuation(std::uint64_t datum, std::int8_t) {
        auto* host = reinterpret_cast<Host*>(static_cast<std::uintptr_t>(datum));
        ++host->calls;
        host->lock_was_free = host->mutex->try_lock().has_value();
      }
    } host{&mutex};
    holder->poll(&Host::continuation, reinterpret_cast<std::uintptr_t>(&host));
    ASSERT_EQ(host.calls, 0) << "the holder waits";
    free ? holder->release() : holder->cancel();
    EXPECT_EQ(host.calls, 1);
    EXPECT_TRUE(host.lock_was_free);
  }
}

// Cancel drops the body where it waits, without waiting for free: a
// cancelled holder's lock and a cancelled waiter's place in line go at
// once, so the lock passes to the next waiter. A body that had already
// finished keeps its result for complete.
TEST(AsyncMutexTest, CancellingABodyGivesUpItsLockAndItsPlaceAtOnce) {
  AsyncMutex mutex;
  auto [event, completer] = make_one_shot<int>();
  std::vector<std::string> order;
  auto holder = make_text_future(hold_while_waiting(mutex, event));
  auto queued = make_text_future(enter(mutex, order, "queued"));
  auto next = make_text_future(enter(mutex, order, "next"));
  ContinuationLog holder_log;
  ContinuationLog queued_log;
  ContinuationLog next_log;
  poll(*holder, holder_log);
  poll(*queued, queued_log);
  poll(*next, next_log);

  queued->cancel();
  holder->cancel();
  EXPECT_EQ(holder_log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(queued_log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(next_log.codes_after(1), std::vector<int>{kPollMaybeReady})
      << "the lock passed over the cancelled ones, which are not freed";
  poll(*next, next_log);
  EXPECT_EQ(next->complete(), "next");
  EXPECT_EQ(order, std::vector<std::string>{"next"});
  EXPECT_EQ(holder->complete(), std::nullopt);
  EXPECT_EQ(queued->complete(), std::nullopt);

  auto finished = make_text_future(enter(mutex, order, "finished"));
  ContinuationLog finished_log;
  poll(*finished, finished_log);
  finished->cancel();
  EXPECT_EQ(finished->complete(), "finished");
}

}  // namespace
}  // namespace zq_async
