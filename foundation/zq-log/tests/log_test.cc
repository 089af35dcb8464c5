/*
 * Tests the path of a log record from the logging calls to the installed sink. The fixture
 * installs a sink that copies what it receives, and the tests compare those copies with the level,
 * message and call site they expect. Sink and maximum level are process-wide state, so the fixture
 * resets both after each test. The option and result helpers are tested through the same sink.
 */
#include "foundation/zq-log/log.h"

#include <gtest/gtest.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/zq-log/facade.h"
#include "foundation/zq-log/option.h"
#include "foundation/zq-log/result.h"

namespace zq_log {
namespace {

// Owns its strings, so a test can still read them after the logging call has returned.
struct CapturedRecord {
  Level level;
  std::string target;
  std::string module_path;
  std::string file;
  std::uint32_t line;
  std::string message;
};

class CapturingSink : public Sink {
 public:
  // Renders the message during the call, while the record and its arguments are still at hand.
  void log(const Record& record) override {
    records.push_back({record.level, std::string(record.target), std::string(record.module_path),
                       std::string(record.file), record.line, record.args.to_loggable_string()});
  }
  std::vector<CapturedRecord> records;
};

// Counts how often its loggable text is written.
struct CountingValue {
  // The counter lives in the test, because format is const and the test has to read the count
  // after the value is gone.
  int* formats;
  void format(std::string& out) const {
    ++*formats;
    out += "value";
  }
};

// An error that records its release.
struct TrackedError {
  // A weak pointer to this expires only when the last copy of the error is gone, so a forgotten
  // copy shows up too.
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  void format(std::string& out) const { out += "tracked failure"; }
};

class LogTest : public testing::Test {
 protected:
  // The sink is a member of the fixture, so the global pointer to it must be cleared before the
  // fixture is destroyed. The level goes back to Off because the first test expects that default.
  void TearDown() override {
    set_sink(nullptr);
    set_max_level(LevelFilter::Off);
  }
  void install(LevelFilter level) {
    set_sink(&sink_);
    set_max_level(level);
  }
  // The line must be that of the logging statement, which is why tests read __LINE__ on the same
  // source line and keep the formatter away from it.
  std::string target_here(std::uint32_t line) { return "K7:" __FILE__ ":" + std::to_string(line); }

  CapturingSink sink_;
};

// The first call meets both level Off and no sink; the second passes the level but still has no
// sink. Neither may format its argument.
TEST_F(LogTest, NothingIsEnabledOrFormattedByDefault) {
  EXPECT_EQ(max_level(), LevelFilter::Off);
  EXPECT_EQ(sink(), nullptr);
  EXPECT_FALSE(enabled(Level::Error));
  int formats = 0;
  ZQ_LOG(Level::Error, "{}", CountingValue{&formats});
  set_max_level(LevelFilter::Trace);  // enabled, but still no sink
  ZQ_LOG(Level::Error, "{}", CountingValue{&formats});
  EXPECT_EQ(formats, 0);
}

TEST_F(LogTest, EnabledRecordsCarryTheCallSite) {
  install(LevelFilter::Warn);
  int formats = 0;
  const std::string key = "encryptionKey";
  // clang-format off
  ZQ_LOG(Level::Warn, "invalid kid value for json key: {}", key); const std::uint32_t line = __LINE__;
  // clang-format on
  ZQ_LOG(Level::Info, "{}", CountingValue{&formats});
  // Info lies below the installed Warn level, so the argument must not even be formatted.
  EXPECT_EQ(formats, 0);
  ASSERT_EQ(sink_.records.size(), 1u);
  const CapturedRecord& record = sink_.records[0];
  EXPECT_EQ(record.level, Level::Warn);
  EXPECT_EQ(record.target, target_here(line));
  EXPECT_EQ(record.module_path, "zq_log::private");
  EXPECT_EQ(record.file, __FILE__);
  EXPECT_EQ(record.line, line);
  EXPECT_EQ(record.message, "invalid kid value for json key: encryptionKey");
}

TEST_F(LogTest, OptionExtLogsOnlyMissingValues) {
  using loggable::option::OptionExt;
  install(LevelFilter::Warn);
  // clang-format off
  EXPECT_EQ(OptionExt::log_none_msg_at_level(std::optional<int>(3), Level::Warn, "gone"), 3);
  // The braces stay in the logged text: the message is taken as it is, not as a template.
  EXPECT_EQ(OptionExt::log_none_msg_at_level(std::optional<int>(), Level::Warn, "gone {}"), std::nullopt); const std::uint32_t line = __LINE__;
  EXPECT_EQ(OptionExt::log_none_msg_at_level(std::optional<int>(), Level::Info, "quiet"), std::nullopt);
  // clang-format on
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.records[0].message, "gone {}");
  EXPECT_EQ(sink_.records[0].target, target_here(line));
  EXPECT_EQ(sink_.records[0].level, Level::Warn);
}

TEST_F(LogTest, ResultLoggerLogsMessageAndErrorAndAlwaysReleasesIt) {
  using loggable::result::ResultLogger;
  install(LevelFilter::Error);
  struct Case {
    Level level;
    std::optional<std::string> message;
    std::optional<std::string> logged;
  };
  const Case cases[] = {
      {Level::Error, "saving failed", "saving failed: tracked failure"},
      {Level::Error, std::nullopt, "tracked failure"},
      {Level::Warn, "not enabled", std::nullopt},
  };
  for (const Case& c : cases) {
    sink_.records.clear();
    TrackedError error;
    // Taken before the move, since the moved-from error no longer holds the pointer.
    std::weak_ptr<int> alive = error.alive;
    // The logger is still in scope when expiry is checked, so the release must come from
    // consume_err and not from the logger's destructor.
    ResultLogger<TrackedError> logger(c.level, c.message, std::move(error));
    // clang-format off
    std::move(logger).consume_err(); const std::uint32_t line = __LINE__;
    // clang-format on
    EXPECT_TRUE(alive.expired());
    if (c.logged) {
      ASSERT_EQ(sink_.records.size(), 1u);
      EXPECT_EQ(sink_.records[0].message, *c.logged);
      EXPECT_EQ(sink_.records[0].target, target_here(line));
    } else {
      EXPECT_TRUE(sink_.records.empty());
    }
  }
  // A success logs nothing.
  ResultLogger<TrackedError>::from_result(std::expected<int, TrackedError>(1), Level::Error, "x")
      .consume_err();
  // The last table row cleared the sink and logged nothing, so a record here could only come from
  // the success.
  EXPECT_TRUE(sink_.records.empty());
  ResultLogger<TrackedError>::from_result(
      std::expected<int, TrackedError>(std::unexpected(TrackedError{})), Level::Error)
      .consume_err();
  ASSERT_EQ(sink_.records.size(), 1u);
  EXPECT_EQ(sink_.records[0].message, "tracked failure");
}

}  // namespace
}  // namespace zq_log
