// The error records a future logs when a host drives it wrongly.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/async/future.h"
#include "foundation/async/one_shot_event.h"
#include "foundation/async/tests/continuation_log.h"
#include "foundation/zq-log/facade.h"

namespace zq_async {
namespace {

using testing::ContinuationLog;
using testing::make_text_future;
using testing::poll;
using testing::waits_for;

// Keeps the text of error records only, in the order they arrive, so a test can compare the whole
// list and notice an extra record as well as a missing one.
class MessageSink : public zq_log::Sink {
 public:
  void log(const zq_log::Record& record) override {
    if (record.level == zq_log::Level::Error) messages.push_back(record.args.to_loggable_string());
  }
  std::vector<std::string> messages;
};

// The sink is registered by plain pointer and is a member of the fixture, so TearDown takes it out
// again before the fixture, and sink_ with it, is destroyed.
class FutureLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zq_log::set_sink(&sink_);
    zq_log::set_max_level(zq_log::LevelFilter::Error);
  }
  void TearDown() override {
    zq_log::set_sink(nullptr);
    zq_log::set_max_level(zq_log::LevelFilter::Off);
  }
  MessageSink sink_;
};

Task<std::string> immediate() { co_return "done"; }

TEST_F(FutureLoggingTest, OverlappingPollsAreLogged) {
  auto [event, completer] = make_one_shot<std::string>();
  auto future = make_text_future(waits_for(event));
  ContinuationLog log;
  poll(*future, log);
  EXPECT_TRUE(sink_.messages.empty()) << "one waiting poll is normal";
  // The first poll is still waiting, as the event has no value yet, so this one overlaps it. Two
  // polls lead to two continuation calls, the ready code before the maybe-ready one.
  poll(*future, log);
  EXPECT_EQ(sink_.messages, std::vector<std::string>{"polls overlapped"});
  completer.complete("x");
  EXPECT_EQ(log.codes_after(2), (std::vector<int>{kPollReady, kPollMaybeReady}));
}

TEST_F(FutureLoggingTest, PollingAfterCompleteLogsThatTheBodyIsGone) {
  auto future = make_text_future(immediate());
  ContinuationLog log;
  poll(*future, log);
  EXPECT_EQ(future->complete(), "done");
  EXPECT_TRUE(sink_.messages.empty());
  // complete() has taken the result. Polling again logs an error but still calls the continuation
  // with kPollReady, so the host is not left waiting.
  poll(*future, log);
  EXPECT_EQ(sink_.messages, std::vector<std::string>{"polled a future whose body is gone"});
  EXPECT_EQ(log.codes(), (std::vector<int>{kPollReady, kPollReady}));
}

TEST_F(FutureLoggingTest, NothingIsLoggedWhileErrorsAreDisabled) {
  // Overrides the level SetUp chose. The steps are those of the test above, so only the level
  // accounts for the empty list.
  zq_log::set_max_level(zq_log::LevelFilter::Off);
  auto future = make_text_future(immediate());
  ContinuationLog log;
  poll(*future, log);
  future->complete();
  poll(*future, log);
  EXPECT_TRUE(sink_.messages.empty());
}

}  // namespace
}  // namespace zq_async
