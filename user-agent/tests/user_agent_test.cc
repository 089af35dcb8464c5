/*
 * Pins the exact text of the user-agent record: the field order, the two empty fields, the place
 * of the suffix and the lack of escaping. Each test starts from the same sample and changes only
 * what it checks.
 */
#include "user-agent/user_agent.h"

#include <gtest/gtest.h>

namespace zq_user_agent {
namespace {

ZqUserAgent Sample() {
  return ZqUserAgent{.name = "SDK",
                     .device_uuid = "abc",
                     .request_library_name = "fetch",
                     .request_library_version = "1.2",
                     .os = "linux",
                     .os_version = "6.1",
                     .architecture = "x86_64",
                     .version_suffix = std::nullopt,
                     .build_number = 1000001};
}

TEST(ZqUserAgentTest, WritesFieldsInOrder) {
  EXPECT_EQ(Sample().to_string(), "1|SDK|1000001|abc|||fetch|1.2|linux|6.1|x86_64");
}

TEST(ZqUserAgentTest, VersionSuffixFollowsBuildNumber) {
  ZqUserAgent agent = Sample();
  agent.version_suffix = "beta";
  EXPECT_EQ(agent.to_string(), "1|SDK|1000001-beta|abc|||fetch|1.2|linux|6.1|x86_64");
}

// The extra "|" makes 12 parts instead of 11 when split, while the empty os_version still keeps
// its place.
TEST(ZqUserAgentTest, TextsAreNotEscaped) {
  ZqUserAgent agent = Sample();
  agent.request_library_name = "a|b/c";
  agent.os_version = "";
  EXPECT_EQ(agent.to_string(), "1|SDK|1000001|abc|||a|b/c|1.2|linux||x86_64");
}

}  // namespace
}  // namespace zq_user_agent
