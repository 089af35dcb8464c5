/*
 * Tests which types count as loggable and what text they give. Two sample types cover the two ways
 * to join in, a format member and a free function, and the static assertions check at compile time
 * which types are accepted. The run-time tests then follow the same values through direct
 * conversion, the stream wrapper and template arguments.
 */
#include "foundation/zq-log/loggable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/zq-log/loggable_arguments.h"

namespace zq_log_test {

// A type with a loggable member.
struct Secretive {
  std::string secret;
  // Leaves the secret out entirely, so "hunter2" in a result would mean that this function was
  // bypassed.
  void format(std::string& out) const { out += "<redacted>"; }
};

// An enumeration with a loggable function found by argument-dependent lookup.
enum class Color { Red, Blue };
// Has to be declared before the assertions below, which look it up at the point where they are
// checked.
inline void format_loggable(std::string& out, Color color) {
  out += color == Color::Red ? "Red" : "Blue";
}

static_assert(zq_log::loggable::Loggable<Secretive>);
static_assert(zq_log::loggable::Loggable<Color>);
static_assert(zq_log::loggable::Loggable<std::uint64_t>);
// A plain int is not loggable, so a number needs a fixed unsigned type, as in std::uint32_t{7}
// further down.
static_assert(!zq_log::loggable::Loggable<double>);
static_assert(!zq_log::loggable::Loggable<int>);

namespace {

using zq_log::loggable::LogDisplay;
using zq_log::loggable::loggable_text;
using zq_log::wrappers::LoggableArguments;

TEST(LoggableTest, BuiltInFormsAreTheOrdinaryText) {
  EXPECT_EQ(loggable_text(std::string("text")), "text");
  EXPECT_EQ(loggable_text(std::string_view("view")), "view");
  EXPECT_EQ(loggable_text("literal"), "literal");
  EXPECT_EQ(loggable_text('c'), "c");
  // Streams treat this type as a character, so the test makes sure that 200 comes out as digits.
  EXPECT_EQ(loggable_text(std::uint8_t{200}), "200");
  // The largest 64-bit value, which would print as -1 after a signed conversion.
  EXPECT_EQ(loggable_text(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(loggable_text(Secretive{"hunter2"}), "<redacted>");
  EXPECT_EQ(loggable_text(Color::Blue), "Blue");
}

TEST(LoggableTest, LogDisplayPrintsTheLoggableText) {
  const Secretive value{"hunter2"};
  std::ostringstream printed;
  printed << LogDisplay(value);
  EXPECT_EQ(printed.str(), "<redacted>");
  EXPECT_EQ(loggable_text(LogDisplay(value)), "<redacted>");
}

TEST(LoggableArgumentsTest, FillsPlaceholdersWithLoggableTexts) {
  const Secretive secret{"hunter2"};
  const std::string key = "k";
  EXPECT_EQ(LoggableArguments("invalid key value for json key: {}", key).to_loggable_string(),
            "invalid key value for json key: k");
  EXPECT_EQ(
      LoggableArguments("{} and {}: {}", Color::Red, std::uint32_t{7}, secret).to_loggable_string(),
      "Red and 7: <redacted>");
  // With an argument present, doubled braces shrink to single ones and only the lone pair is
  // filled.
  EXPECT_EQ(LoggableArguments("{{literal}} {}", 'x').to_loggable_string(), "{literal} x");
  // Without arguments the template is copied unchanged.
  EXPECT_EQ(LoggableArguments("no {} arguments {{").to_loggable_string(), "no {} arguments {{");
  EXPECT_EQ(LoggableArguments::verbatim("run-time {}").to_loggable_string(), "run-time {}");
  std::ostringstream printed;
  printed << LoggableArguments("{}!", key);
  EXPECT_EQ(printed.str(), "k!");
}

}  // namespace
}  // namespace zq_log_test
