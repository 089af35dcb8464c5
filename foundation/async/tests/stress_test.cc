/*
 * Drives many coroutine bodies at once through two groups of threads, one completing events and
 * one polling futures. A body queues its completer in `deliveries` and suspends; completing it
 * leads to on_continuation, which queues the future's index in `polls`, and a polling thread
 * resumes the body. The bodies also compete for one AsyncMutex around a shared total. The sums
 * show lost or repeated values, and the overlap count shows two bodies holding the lock together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "foundation/async/async_mutex.h"
#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"

namespace zq_async {
namespace {

// A blocking first-in, first-out queue without a size limit. Closing it does not discard items:
// pop() hands out what is left and returns nullopt only when the queue is both closed and empty.
template <typename Item>
class WorkQueue {
 public:
  void push(Item item) {
    {
      std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    changed_.notify_one();
  }
  std::optional<Item> pop() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a push or close that came before the wait began.
    changed_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    // Each thread blocked in pop() has to see the close; waking just one would leave the others
    // asleep and the later joins stuck.
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;
  bool closed_ = false;
};

constexpr int kFutures = 200;
constexpr int kSteps = 40;
constexpr int kThreadsPerRole = 3;

struct Shared {
  WorkQueue<std::pair<int, OneShotCompleter<int>>> deliveries;
  WorkQueue<int> polls;
  AsyncMutex mutex;
  // Atomic, so that detecting an overlap is itself free of data races even if the lock lets two
  // bodies in.
  std::atomic<bool> in_section = false;
  std::atomic<int> overlaps = 0;
  long long total = 0;  // guarded by `mutex`
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  int finished = 0;
};

// A continuation is a plain function that gets only a number and a code, so it reaches the test's
// state through this global.
Shared* shared_state = nullptr;

// `datum` is the future's index in `futures`. A maybe-ready code queues another poll instead of
// polling here, on whatever thread caused the wake; the other code counts the future as finished.
void on_continuation(std::uint64_t datum, std::int8_t code) {
  if (code == kPollMaybeReady) {
    shared_state->polls.push(static_cast<int>(datum));
    return;
  }
  {
    std::lock_guard lock(shared_state->finished_mutex);
    ++shared_state->finished;
  }
  shared_state->finished_changed.notify_all();
}

Task<int> receive(Shared& shared, int value) {
  auto [event, completer] = make_one_shot<int>();
  // The completer is handed over before the await, so a delivery thread may complete the event
  // before or after the body suspends.
  shared.deliveries.push({value, std::move(completer)});
  co_return co_await event;
}

Task<std::string> worker_body(Shared& shared) {
  int sum = 0;
  for (int step = 1; step <= kSteps; ++step) {
    int value = co_await receive(shared, step);
    AsyncMutexGuard guard = co_await shared.mutex.lock();
    // exchange() returns the old value: true means another body has entered and not yet left.
    if (shared.in_section.exchange(true)) shared.overlaps.fetch_add(1);
    // Happens at steps 8, 16, 24, 32 and 40. The body may resume on another polling thread, so the
    // lock must belong to the body and not to a thread.
    if (step % 8 == 0) co_await receive(shared, 0);  // wait while holding the lock
    shared.total += value;
    shared.in_section.store(false);
    sum += value;
  }
  co_return std::to_string(sum);
}

TEST(AsyncStressTest, ManyFuturesWokenFromSeveralThreads) {
  Shared shared;
  shared_state = &shared;
  std::vector<std::unique_ptr<testing::TextFuture>> futures;
  for (int i = 0; i < kFutures; ++i)
    futures.push_back(testing::make_text_future(worker_body(shared)));

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreadsPerRole; ++i) {
    threads.emplace_back([&] {
      while (auto delivery = shared.deliveries.pop()) delivery->second.complete(delivery->first);
    });
    threads.emplace_back([&] {
      while (auto index = shared.polls.pop()) futures[*index]->poll(&on_continuation, *index);
    });
  }
  // Queues the first poll of each future; later ones come from on_continuation. `futures` is
  // complete by now, so the threads only read the vector.
  for (int i = 0; i < kFutures; ++i) shared.polls.push(i);

  bool all_finished;
  {
    std::unique_lock lock(shared.finished_mutex);
    all_finished = shared.finished_changed.wait_for(lock, std::chrono::seconds(30),
                                                    [&] { return shared.finished == kFutures; });
  }
  // Done after a timeout too: the threads must be joined before the assertion below can return, as
  // destroying a joinable std::thread ends the process.
  shared.deliveries.close();
  shared.polls.close();
  for (std::thread& thread : threads) thread.join();

  ASSERT_TRUE(all_finished) << "finished " << shared.finished << " of " << kFutures;
  // 40 * 41 / 2 = 820 for each body, and 820 * 200 = 164000 for the shared total.
  const int expected_sum = kSteps * (kSteps + 1) / 2;
  for (auto& future : futures) EXPECT_EQ(future->complete(), std::to_string(expected_sum));
  EXPECT_EQ(shared.overlaps.load(), 0) << "two bodies were inside the lock at once";
  EXPECT_EQ(shared.total, static_cast<long long>(expected_sum) * kFutures);
  futures.clear();
  shared_state = nullptr;
}

}  // namespace
}  // namespace zq_async
