/*
 * Tests the redaction rule in two layers. The table gives values straight to the pure rule, with
 * no environment involved; the second test sets the real variable through scoped guards and checks
 * that it is read and validated on each call.
 */
#include "foundation/zq-log/unredact.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/zq-log/tests/env_guard.h"

namespace zq_log::loggable {
namespace {

using C = UnredactCategory;

TEST(UnredactTest, WordsAreCaseSensitiveSubstrings) {
  struct Case {
    // Unset and empty differ only for Unconditional, which an empty value lifts and an unset one
    // does not.
    std::optional<std::string_view> value;
    C category;
    bool unredacted;
  };
  // "nojson" lifts Json because it contains the word, while "11" and " 1" lift nothing because "1"
  // must be the entire value.
  const Case cases[] = {
      {std::nullopt, C::Json, false},
      {std::nullopt, C::Unconditional, false},
      {"", C::Json, false},
      {"", C::Unconditional, true},
      {"anything", C::Unconditional, true},
      {"json", C::Json, true},
      {"JSON", C::Json, false},
      {"jsonx", C::Json, true},
      {"nojson", C::Json, true},
      {"json", C::Io, false},
      {"io", C::Io, true},
      {"io", C::Json, false},
      {"ratio", C::Io, true},
      {"1", C::Json, true},
      {"1", C::Io, true},
      {"1", C::Passkey, true},
      {"11", C::Json, false},
      {"true", C::Json, false},
      {" 1", C::Json, false},
      {"wallet", C::Json, true},
      {"wallet", C::Stderr, true},
      {"ALL", C::Json, false},
      {"toml,clipboard", C::Clipboard, true},
      {"toml,clipboard", C::Toml, true},
      {"toml,clipboard", C::Passkey, false},
      {"stderr", C::Stderr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    EXPECT_EQ(unredact_logs_for_value(c.category, c.value), c.unredacted)
        << static_cast<int>(c.category);
  }
}

// Each block ends its guard before the next one starts. Json goes from redacted to lifted and back
// within one process, so a cached first answer would fail.
TEST(UnredactTest, ReadsTheVariableAtEveryCall) {
  {
    testing_support::ScopedUnredactValue unset(std::nullopt);
    EXPECT_FALSE(unredact_logs_for(C::Json));
    EXPECT_FALSE(unredact_logs_for(C::Unconditional));
  }
  {
    testing_support::ScopedUnredactValue json("json");
    EXPECT_TRUE(unredact_logs_for(C::Json));
    EXPECT_FALSE(unredact_logs_for(C::Io));
  }
  {
    testing_support::ScopedUnredactValue empty("");
    EXPECT_FALSE(unredact_logs_for(C::Json));
    EXPECT_TRUE(unredact_logs_for(C::Unconditional));
  }
  {
    // Not UTF-8: counts as unset, also for Unconditional.
    testing_support::ScopedUnredactValue invalid(std::string("all\xFF"));
    // The value contains "all", so only the invalid byte 0xFF keeps Json redacted.
    EXPECT_FALSE(unredact_logs_for(C::Json));
    EXPECT_FALSE(unredact_logs_for(C::Unconditional));
  }
  {
    // C0 AF is an overlong form of the slash, which UTF-8 forbids, so the "all" before it must not
    // count.
    testing_support::ScopedUnredactValue overlong(std::string("all\xC0\xAF"));
    EXPECT_FALSE(unredact_logs_for(C::Json));
  }
  {
    // C3 A9 is a valid two-byte character, so the word after it is still found.
    testing_support::ScopedUnredactValue utf8(std::string("\xC3\xA9json"));
    EXPECT_TRUE(unredact_logs_for(C::Json));
  }
}

}  // namespace
}  // namespace zq_log::loggable
