#include "foundation/async/host_calls.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/async_mutex.h"
#include "foundation/async/delivery_pool.h"
#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

using namespace std::chrono_literals;
using testing::ContinuationLog;
using testing::make_text_future;
using testing::TextFuture;
using testing::waits_for;

// Long enough for any call that does not deadlock; short enough that a
// deadlock fails the test instead of hanging it.
constexpr auto kPatience = 5s;

// A deadlock that the test cannot undo: reported, and the test program ends
// at once instead of hanging.
void end_if_deadlocked(bool finished, const char* what) {
  if (finished) return;
  std::fprintf(stderr, "deadlock: %s\n", what);
  std::_Exit(1);
}

// A latch with a bounded wait.
class Signal {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The host of an event loop: its continuation hands the call to the loop's
// thread and blocks until the loop has run it; here the "loop" is the
// test's main thread, which meanwhile calls into the same future.
struct RelayingHost {
  Signal entered;
  Signal may_return;
  Signal returned;
  std::atomic<bool> returned_in_time = false;
  std::atomic<int> calls = 0;

  static void continuation(std::uint64_t datum, std::int8_t) {
    auto* host = reinterpret_cast<RelayingHost*>(static_cast<std::uintptr_t>(datum));
    if (host->calls++ > 0) return;  // the later READY of cancel or free
    host->entered.set();
    host->returned_in_time = host->may_return.wait();
    host->returned.set();  // the host is not touched after this
  }
  std::uint64_t datum() { return reinterpret_cast<std::uintptr_t>(this); }
};

TEST(HostCallTest, ContinuationWaitingForTheSameFutureOnAnotherThreadDoesNotDeadlock) {
  const std::vector<std::pair<std::string, std::function<void(TextFuture&)>>> calls = {
      {"cancel", [](TextFuture& future) { future.cancel(); }},
      {"free", [](TextFuture& future) { future.release(); }},
      {"poll",
       [](TextFuture& future) {
         ContinuationLog log;
         future.poll(&ContinuationLog::record, log.datum());
       }},
      {"complete", [](TextFuture& future) { future.complete(); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    auto [event, completer] = make_one_shot<std::string>();
    auto future = make_text_future(waits_for(event));
    RelayingHost host;
    future->poll(&RelayingHost::continuation, host.datum());

    std::thread waker([&completer] { completer.complete("value"); });
    ASSERT_TRUE(host.entered.wait());
    // The main thread is the loop: it calls into the future before it runs
    // the relayed continuation, which is still blocked on the waker thread.
    auto done = std::async(std::launch::async, [&] { call(*future); });
    const bool returned = done.wait_for(kPatience) == std::future_status::ready;
    host.may_return.set();
    waker.join();
    done.wait();
    EXPECT_TRUE(returned) << name << " waited for the blocked continuation";
    EXPECT_TRUE(host.returned_in_time);
  }
}

// A continuation that frees its own future from inside the call that the
// cancel on this thread makes.
TEST(HostCallTest, ContinuationMayFreeItsFutureFromInsideCancel) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  struct Host {
    TextFuture* future;
    std::vector<int> codes;
    static void continuation(std::uint64_t datum, std::int8_t code) {
      auto* host = reinterpret_cast<Host*>(static_cast<std::uintptr_t>(datum));
      host->codes.push_back(code);
      host->future->release();
      EXPECT_EQ(host->future->complete(), std::nullopt);
    }
  } host{future.get(), {}};
  future->poll(&Host::continuation, reinterpret_cast<std::uintptr_t>(&host));
  auto cancelled = std::async(std::launch::async, [&] { future->cancel(); });
  end_if_deadlocked(cancelled.wait_for(kPatience) == std::future_status::ready,
                    "a continuation freed its future inside cancel");
  EXPECT_EQ(host.codes, std::vector<int>{kPollReady});
}

Task<std::string> take_then_release(AsyncMutex& mutex, OneShotEvent<int>& event) {
  AsyncMutexGuard guard = co_await mutex.lock();
  co_await event;
  co_return "first";
}

Task<std::string> take(AsyncMutex& mutex) {
  AsyncMutexGuard guard = co_await mutex.lock();
  co_return "second";
}

// The first body releases a lock the second waits for: the second's
// continuation runs on the first's polling thread, once that poll holds no
// lock, so it may free the first future (whose body lock the poll held).
TEST(HostCallTest, ContinuationMadeReadyByAnotherBodyRunsAfterThatPollReleasedItsLocks) {
  AsyncMutex mutex;
  auto [event, completer] = make_one_shot<int>();
  auto first = make_text_future(take_then_release(mutex, event));
  auto second = make_text_future(take(mutex));
  ContinuationLog first_log;
  testing::poll(*first, first_log);
  struct Host {
    TextFuture* first;
    std::thread::id thread;
    static void continuation(std::uint64_t datum, std::int8_t) {
      auto* host = reinterpret_cast<Host*>(static_cast<std::uintptr_t>(datum));
      host->thread = std::this_thread::get_id();
      auto freed = std::async(std::launch::async, [host] { host->first->release(); });
      end_if_deadlocked(freed.wait_for(kPatience) == std::future_status::ready,
                        "a continuation freed the future whose poll made it ready");
    }
  } host{first.get(), {}};
  second->poll(&Host::continuation, reinterpret_cast<std::uintptr_t>(&host));
  completer.complete(1);
  testing::poll(*first, first_log);  // finishes, releasing the lock
  EXPECT_EQ(host.thread, std::this_thread::get_id());
}

TEST(HostCallTest, NullContinuationIsRefused) {
  auto future = make_text_future([]() -> Task<std::string> { co_return "x"; }());
  future->poll(nullptr, 0);
  ContinuationLog log;
  testing::poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(future->complete(), "x");
}

// A wake on a thread that runs no host code (the I/O thread) returns at
// once; the continuation runs on a delivery thread, once.
TEST(HostCallTest, WakeOnAThreadWithoutHostCodeIsDeliveredElsewhere) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  RelayingHost host;
  future->poll(&RelayingHost::continuation, host.datum());
  std::thread::id io_thread;
  std::thread io([&, completer = std::move(completer)]() mutable {
    NoHostCodeOnThisThread no_host_code;
    io_thread = std::this_thread::get_id();
    completer.complete("value");
  });
  io.join();  // returns though the continuation blocks
  ASSERT_TRUE(host.entered.wait());
  host.may_return.set();
  ASSERT_TRUE(host.returned.wait());
  future->release();
  EXPECT_EQ(host.calls, 1) << "the delivery took the continuation; free found none";
}

TEST(HostCallTest, ADeliveryNotYetMadeIsTakenBackByCancel) {
  // Keep the shared pool's threads busy, so the delivery waits in its queue.
  DeliveryPool& pool = DeliveryPool::shared();
  Signal release_pool;
  std::atomic<int> blocked = 0;
  for (int i = 0; i < 16; ++i) {
    pool.post([&] {
      ++blocked;
      release_pool.wait();
    });
  }
  for (int i = 0; i < 500 && blocked < 16; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(blocked, 16);

  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  testing::poll(*future, log);
  std::thread([&, completer = std::move(completer)]() mutable {
    NoHostCodeOnThisThread no_host_code;
    completer.complete("value");
  }).join();
  future->cancel();
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  release_pool.set();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady}) << "the queued delivery found nothing";
}

TEST(DeliveryPoolTest, ABlockedJobHoldsUpNoOtherAndThePoolStaysWithinItsBound) {
  DeliveryPool pool(DeliveryPool::Limits{.resident = 1, .most = 3, .idle_exit = 100ms});
  Signal release;
  std::atomic<int> ran = 0;
  for (int i = 0; i < 2; ++i) {
    pool.post([&] {
      release.wait();
      ++ran;
    });
  }
  Signal quick;
  pool.post([&] { quick.set(); });
  EXPECT_TRUE(quick.wait()) << "a third thread took the quick job";
  EXPECT_EQ(pool.thread_count(), 3u);
  Signal after_bound;
  pool.post([&] { after_bound.set(); });
  EXPECT_TRUE(after_bound.wait());
  EXPECT_LE(pool.thread_count(), 3u);
  release.set();
  for (int i = 0; i < 200 && pool.thread_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(pool.thread_count(), 1u) << "idle threads beyond the resident one end";
}

TEST(DeliveryPoolTest, AThreadEndedInsideAJobIsReplaced) {
  DeliveryPool pool(DeliveryPool::Limits{.resident = 1, .most = 1, .idle_exit = 100ms});
  for (int i = 0; i < 3; ++i) pool.post([] { pthread_exit(nullptr); });
  Signal ran;
  pool.post([&] { ran.set(); });
  EXPECT_TRUE(ran.wait());
}

// The host ends the thread inside the first of two calls a poll kept: the
// second is still made, by a delivery thread.
TEST(HostCallTest, CallsLeftByAThreadTheHostEndedAreStillMade) {
  static ContinuationLog log;
  std::thread([] {
    HostCallScope calls;
    make_continuation_call({[](std::uint64_t, std::int8_t) { pthread_exit(nullptr); }, 0, 0});
    make_continuation_call({&ContinuationLog::record, log.datum(), kPollMaybeReady});
    calls.run_calls();
  }).join();
  ASSERT_TRUE(log.wait_for_calls(1));
  EXPECT_EQ(log.codes(), std::vector<int>{kPollMaybeReady});
  EXPECT_NE(log.thread_of_call(0), std::this_thread::get_id());
}

}  // namespace
}  // namespace zq_async
