/*
 * Helpers for tests that compare JSON and log output. Free functions parse literal text into JSON
 * values and print values back as text. The fixture installs its own capture object as the zq_log
 * sink before each test and detaches it afterwards. A test then compares the captured level and
 * message pairs with ones built by warn() and error().
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"
#include "foundation/zq-log/facade.h"

namespace zq_model_item::testing_support {

// The object of a JSON text (the test fails when it is not one).
inline zq_json::Object object_of(std::string_view text) {
  auto value = zq_json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // EXPECT_TRUE records a failure but does not return, so this check must come before the
  // dereference below.
  if (!value || !value->is_object()) {
    ADD_FAILURE() << "not an object: " << text;
    return {};
  }
  return *value->as_object();
}

inline zq_json::Value value_of(std::string_view text) {
  auto value = zq_json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // After a failed parse the test carries on with a default-constructed value.
  return value ? *value : zq_json::Value();
}

// Compact text, keys in their order.
inline std::string text_of(const zq_json::Object& object) {
  return zq_json::to_string(zq_json::Value(object));
}
inline std::string text_of(const zq_json::Value& value) { return zq_json::to_string(value); }

struct LoggedRecord {
  zq_log::Level level;
  std::string message;
  friend bool operator==(const LoggedRecord&, const LoggedRecord&) = default;
  friend std::ostream& operator<<(std::ostream& out, const LoggedRecord& record) {
    return out << static_cast<int>(record.level) << ":" << record.message;
  }
};

// Collects the records logged at warning level and above while a test runs.
class LogCapture : public zq_log::Sink {
 public:
  void log(const zq_log::Record& record) override {
    // The message is rendered to text here, so the stored record does not hold on to the log
    // arguments.
    records.push_back({record.level, record.args.to_loggable_string()});
  }
  std::vector<LoggedRecord> records;
};

class ItemJsonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zq_log::set_sink(&capture_);
    zq_log::set_max_level(zq_log::LevelFilter::Warn);
  }
  void TearDown() override {
    // Detached while capture_ still exists, since the fixture is destroyed only after TearDown.
    zq_log::set_sink(nullptr);
    zq_log::set_max_level(zq_log::LevelFilter::Off);
  }
  std::vector<LoggedRecord>& logs() { return capture_.records; }
  // Leaves the list empty, so a second call returns only records logged since the first.
  std::vector<LoggedRecord> take_logs() { return std::exchange(capture_.records, {}); }

  static LoggedRecord warn(std::string message) {
    return {zq_log::Level::Warn, std::move(message)};
  }
  static LoggedRecord error(std::string message) {
    return {zq_log::Level::Error, std::move(message)};
  }

 private:
  LogCapture capture_;
};

}  // namespace zq_model_item::testing_support
