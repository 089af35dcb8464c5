#include "foundation/async/host_calls.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/async_mutex.h"
#include "foundation/async/delivery_pool.h"
#include "foundation/async/one_shot_event.h"
#include "foundation/async/scheduler.h"
#include "foundation/async/tests/continuation_log.h"
#include "foundation/async/thread_name.h"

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
    ASSERT_TRUE(host.returned.wait());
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

// Two futures on one lock, the first polled: it holds the lock and waits
// for `completer`; the second, once polled, waits for the lock.
struct LockHandOver {
  LockHandOver() : LockHandOver(make_one_shot<int>()) {}
  explicit LockHandOver(std::pair<OneShotEvent<int>, OneShotCompleter<int>> event_pair)
      : event(std::move(event_pair.first)), completer(std::move(event_pair.second)) {
    testing::poll(*first, first_log);
  }
  // The first's body may go on: its continuation has been called.
  void let_the_first_go_on() {
    completer.complete(1);
    ASSERT_TRUE(first_log.wait_for_calls(1));
  }

  AsyncMutex mutex;
  OneShotEvent<int> event;
  OneShotCompleter<int> completer;
  ContinuationLog first_log;
  std::unique_ptr<TextFuture> first = make_text_future(take_then_release(mutex, event));
  std::unique_ptr<TextFuture> second = make_text_future(take(mutex));
};

// The host call this thread is inside of, as a host that records it sees
// it: null outside the library.
thread_local const char* inside_call = nullptr;

// Calls `call` for a future, noting on this thread that the host is inside it.
template <typename Call>
void host_call(const char* name, Call&& call) {
  inside_call = name;
  call();
  inside_call = nullptr;
}

// Records, in each continuation, the host call its thread was inside of.
struct RecordingHost {
  ContinuationLog log;
  std::mutex mutex;
  std::vector<std::string> calls_inside;

  static void continuation(std::uint64_t datum, std::int8_t code) {
    auto* host = reinterpret_cast<RecordingHost*>(static_cast<std::uintptr_t>(datum));
    {
      std::lock_guard lock(host->mutex);
      host->calls_inside.emplace_back(inside_call != nullptr ? inside_call : "");
    }
    ContinuationLog::record(host->log.datum(), code);
  }
  std::uint64_t datum() { return reinterpret_cast<std::uintptr_t>(this); }
};

// The first body holds a lock the second waits for, and lets go of it inside
// a call the host makes for the first future: the second's continuation is
// delivered on a delivery thread, never inside that call (where a host that
// holds its own lock of the first future around the call would deadlock on
// taking the second's).
TEST(HostCallTest, NoContinuationRunsInsideACallForAnotherFuture) {
  const std::vector<std::pair<std::string, std::function<void(TextFuture&, ContinuationLog&)>>>
      releases = {
          {"poll",  // the body finishes and releases the lock
           [](TextFuture& first, ContinuationLog& log) { testing::poll(first, log); }},
          {"free", [](TextFuture& first, ContinuationLog&) { first.release(); }},
          {"complete", [](TextFuture& first, ContinuationLog&) { first.complete(); }},
          {"cancel", [](TextFuture& first, ContinuationLog&) { first.cancel(); }},
      };
  for (const auto& [name, release] : releases) {
    SCOPED_TRACE(name);
    LockHandOver futures;
    TextFuture& second = *futures.second;
    RecordingHost host;
    host_call("poll of the second",
              [&] { second.poll(&RecordingHost::continuation, host.datum()); });
    // Else the first is freed or completed at its wait point.
    if (name == "poll") futures.let_the_first_go_on();
    host_call(name.c_str(), [&] { release(*futures.first, futures.first_log); });

    ASSERT_EQ(host.log.codes_after(1), std::vector<int>{kPollMaybeReady});
    EXPECT_NE(host.log.thread_of_call(0), std::this_thread::get_id());
    {
      std::lock_guard lock(host.mutex);
      EXPECT_EQ(host.calls_inside, std::vector<std::string>{""});
    }
    host_call("poll of the second",
              [&] { second.poll(&RecordingHost::continuation, host.datum()); });
    EXPECT_EQ(host.log.codes(), (std::vector<int>{kPollMaybeReady, kPollReady}));
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.calls_inside.back(), "poll of the second") << "its own poll may call it";
  }
}

// The second's continuation, made ready by the first's poll, may free or
// cancel the first future (whose body lock that poll held) without waiting
// for ever.
TEST(HostCallTest, ContinuationMadeReadyByAnotherBodyMayFreeThatFuture) {
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancel" : "free");
    LockHandOver futures;
    struct Host {
      TextFuture* first;
      bool cancel;
      Signal freed;
      static void continuation(std::uint64_t datum, std::int8_t) {
        auto* host = reinterpret_cast<Host*>(static_cast<std::uintptr_t>(datum));
        auto freed = std::async(std::launch::async, [host] {
          host->cancel ? host->first->cancel() : host->first->release();
        });
        end_if_deadlocked(freed.wait_for(kPatience) == std::future_status::ready,
                          "a continuation freed the future whose poll made it ready");
        host->freed.set();
      }
    } host{futures.first.get(), cancel, {}};
    futures.second->poll(&Host::continuation, reinterpret_cast<std::uintptr_t>(&host));
    futures.let_the_first_go_on();
    testing::poll(*futures.first, futures.first_log);  // finishes, releasing the lock
    EXPECT_TRUE(host.freed.wait());
    if (cancel) {
      EXPECT_EQ(futures.first->complete(), "first") << "a finished body's result stays";
    }
  }
}

// A body that notes when its frame is destroyed; between two waits it
// blocks (inside a poll) until `may_go_on`.
Task<std::string> blocks_inside_a_poll(OneShotEvent<int>& first, OneShotEvent<int>& second,
                                       Signal& entered, Signal& may_go_on,
                                       std::atomic<bool>& dropped) {
  struct Marker {
    std::atomic<bool>& dropped;
    ~Marker() { dropped = true; }
  } marker{dropped};
  co_await first;
  entered.set();
  may_go_on.wait();
  co_await second;
  co_return "finished";
}

// Cancel from one thread while another polls the body: the body is not
// dropped under the running poll; cancel waits for that poll to return,
// then drops it at its next wait point.
TEST(HostCallTest, CancelWhileAnotherThreadPollsDropsTheBodyAfterThatPoll) {
  auto [first, first_done] = make_one_shot<int>();
  auto [second, second_done] = make_one_shot<int>();
  Signal entered;
  Signal may_go_on;
  std::atomic<bool> dropped = false;
  auto future = make_text_future(blocks_inside_a_poll(first, second, entered, may_go_on, dropped));
  ContinuationLog log;
  testing::poll(*future, log);
  first_done.complete(1);
  ASSERT_TRUE(log.wait_for_calls(1));

  std::thread poller([&] { testing::poll(*future, log); });
  ASSERT_TRUE(entered.wait());
  std::atomic<bool> cancelled = false;
  std::thread canceller([&] {
    future->cancel();
    cancelled = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(cancelled) << "cancel returned while a poll ran the body";
  EXPECT_FALSE(dropped);
  may_go_on.set();
  poller.join();
  canceller.join();
  EXPECT_TRUE(dropped);
  EXPECT_EQ(future->complete(), std::nullopt);
  second_done.complete(2);  // nobody waits for it any more
}

TEST(HostCallTest, NullContinuationIsRefused) {
  auto future = make_text_future([]() -> Task<std::string> { co_return "x"; }());
  future->poll(nullptr, 0);
  ContinuationLog log;
  testing::poll(*future, log);
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(future->complete(), "x");
}

// A poll of a handle that names no future sends the host on to complete at
// once, on the polling thread; a null continuation is not called.
TEST(HostCallTest, APollThatFindsNoFutureIsAnsweredReadyOnThePollingThread) {
  ContinuationLog log;
  Scheduler::poll_found_no_future(&ContinuationLog::record, log.datum());
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  EXPECT_EQ(log.thread_of_call(0), std::this_thread::get_id());
  Scheduler::poll_found_no_future(nullptr, log.datum());
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
}

// A wake returns at once, whatever the continuation does; the continuation
// runs on a delivery thread, once.
TEST(HostCallTest, WakeReturnsAtOnceAndIsDeliveredElsewhere) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  RelayingHost host;
  future->poll(&RelayingHost::continuation, host.datum());
  std::thread io([&, completer = std::move(completer)]() mutable { completer.complete("value"); });
  io.join();  // returns though the continuation blocks
  ASSERT_TRUE(host.entered.wait());
  host.may_return.set();
  ASSERT_TRUE(host.returned.wait());
  future->release();
  EXPECT_EQ(host.calls, 1) << "the delivery took the continuation; free found none";
}

// Holds every thread of the shared delivery pool inside a job of its own,
// so that what is posted meanwhile waits in the queue. The jobs share
// ownership of what they touch: one still leaving after the test has ended
// touches nothing of the test's.
class SharedPoolHold {
 public:
  SharedPoolHold() = default;
  SharedPoolHold(const SharedPoolHold&) = delete;
  SharedPoolHold& operator=(const SharedPoolHold&) = delete;
  ~SharedPoolHold() { let_go(); }

  // Posts one job per thread the pool may have; true once every one of them
  // is inside its job. The queue is served in order, so by then every job
  // posted before has finished.
  bool take() {
    for (std::size_t i = 0; i < kThreads; ++i) {
      DeliveryPool::shared().post([state = state_] {
        std::unique_lock lock(state->mutex);
        ++state->inside;
        state->changed.notify_all();
        state->changed.wait_for(lock, kPatience, [&] { return state->let_go; });
      });
    }
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, kPatience, [&] { return state_->inside == kThreads; });
  }

  void let_go() {
    std::lock_guard lock(state_->mutex);
    state_->let_go = true;
    state_->changed.notify_all();
  }

 private:
  static constexpr std::size_t kThreads = DeliveryPool::Limits{}.most;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t inside = 0;
    bool let_go = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(HostCallTest, ADeliveryNotYetMadeIsTakenBackByCancel) {
  SharedPoolHold hold;
  ASSERT_TRUE(hold.take());

  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  testing::poll(*future, log);
  completer.complete("value");  // queues the delivery behind the held threads
  future->cancel();
  EXPECT_EQ(log.codes(), std::vector<int>{kPollReady});
  hold.let_go();
  // Held again, every thread has finished what it took before: the queued
  // delivery has run.
  SharedPoolHold after;
  ASSERT_TRUE(after.take());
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

// The host ends its thread inside its own future's continuation, in the
// poll that released a lock: the future woken by that release still gets
// its continuation, from a delivery thread.
TEST(HostCallTest, AThreadTheHostEndsInsideItsContinuationLeavesOthersWoken) {
  LockHandOver futures;
  ContinuationLog second_log;
  testing::poll(*futures.second, second_log);
  futures.let_the_first_go_on();
  std::thread([&] {
    futures.first->poll([](std::uint64_t, std::int8_t) { pthread_exit(nullptr); }, 0);
  }).join();
  ASSERT_EQ(second_log.codes_after(1), std::vector<int>{kPollMaybeReady});
  testing::poll(*futures.second, second_log);
  EXPECT_EQ(futures.second->complete(), "second");
}

TEST(DeliveryPoolTest, ThreadsAreNamed) {
  DeliveryPool pool(DeliveryPool::Limits{.resident = 1, .most = 1, .idle_exit = 100ms});
  std::promise<std::string> name;
  pool.post([&] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name.set_value(buffer);
  });
  EXPECT_EQ(name.get_future().get(), kDeliveryThreadName);
}

}  // namespace
}  // namespace zq_async
