// The failure trap logs every trapped failure as an error record.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ffi/zq-uniffi-core/call_failure.h"
#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/facade.h"

namespace zq_uniffi_core {
namespace {

// Keeps the level and the finished text, so that a test can read them after the log call has
// returned.
struct LoggedRecord {
  zq_log::Level level;
  std::string message;
};

class RecordingSink : public zq_log::Sink {
 public:
  void log(const zq_log::Record& record) override {
    records.push_back({record.level, record.args.to_loggable_string()});
  }
  std::vector<LoggedRecord> records;
};

class TrapLoggingTest : public ::testing::Test {
 protected:
  // Sink and level are global, and sink_ dies with the fixture, so the logger must let go of it
  // here. This also runs after a failed ASSERT.
  void TearDown() override {
    zq_log::set_sink(nullptr);
    zq_log::set_max_level(zq_log::LevelFilter::Off);
  }
  CallFailure trap(std::exception_ptr failure) { return trap_failure(failure); }
  RecordingSink sink_;
};

TEST_F(TrapLoggingTest, TrappedFailuresAreLoggedWithTheirMessage) {
  zq_log::set_sink(&sink_);
  zq_log::set_max_level(zq_log::LevelFilter::Error);
  // An InternalError made directly carries its text as it is; the "entered unreachable code"
  // prefix comes from unreachable().
  const CallFailure broken =
      trap(std::make_exception_ptr(zq_unreachable::InternalError("the core failed before")));
  const CallFailure other = trap(std::make_exception_ptr(std::logic_error("not an invariant")));
  ASSERT_EQ(sink_.records.size(), 2u);
  EXPECT_EQ(sink_.records[0].level, zq_log::Level::Error);
  EXPECT_EQ(sink_.records[0].message, "the core failed before");
  // The log and the host must be told the same thing.
  EXPECT_EQ(sink_.records[0].message, broken.error_bytes);
  EXPECT_EQ(sink_.records[1].message, other.error_bytes) << "the fallback message";
}

TEST_F(TrapLoggingTest, NothingIsLoggedByDefault) {
  zq_log::set_sink(&sink_);
  // Setting a sink is not enough: the maximum level was not raised, so the record is dropped
  // before it reaches the sink.
  trap(std::make_exception_ptr(zq_unreachable::InternalError("x")));
  EXPECT_TRUE(sink_.records.empty());
}

}  // namespace
}  // namespace zq_uniffi_core
