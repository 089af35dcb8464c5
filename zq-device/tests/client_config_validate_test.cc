/*
 * Checks which problems ClientConfig::validate reports, and in which order, by changing fields of
 * SampleConfig. Messages turns the result into a list of texts, empty when validation succeeds, so
 * one comparison covers both outcomes. The expected order is token, integration name, integration
 * version, and a failed check does not hide the later ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk-errors/tests/message_texts.h"
#include "zq-device/client_config.h"
#include "zq-device/tests/sample_config.h"

namespace zq_device::client_config {
namespace {

using testing::SampleConfig;

std::vector<std::string> Messages(const ClientConfig& config) {
  auto result = config.validate();
  if (result) return {};
  return zq_sdk_errors::testing::message_texts(result.error());
}

TEST(ClientConfigValidateTest, CollectsEveryProblemInCheckOrder) {
  struct Case {
    std::string token;
    std::string name;
    std::string version;
    std::vector<std::string> messages;
  };
  const std::string forty(40, 'a');
  const std::string forty_one(41, 'a');
  // An empty token gives two messages, as it also lacks the "zqs_" prefix; the prefix alone
  // passes, and neither case nor leading spaces are forgiven. Lengths count bytes although the
  // message says chars: 39 letters plus the two-byte "é" make 41, over the limit of 40. Unallowed
  // characters are reported per occurrence and after the length, so "a/b/c" gives two equal
  // messages.
  const Case cases[] = {
      {"zqs_abc", "My App", "1.0.0", {}},
      {"zqs_", forty, "1.0.0-beta_2", {}},
      {"",
       "",
       "",
       {"service account token was not specified", "service account token had invalid format",
        "integration name was not specified", "integration version was not specified"}},
      {" zqs_abc", "x", "1", {"service account token had invalid format"}},
      {"zqs", "x", "1", {"service account token had invalid format"}},
      {"ZQS_abc", "x", "1", {"service account token had invalid format"}},
      {"zqs_abc", forty_one, "1", {"integration name was too long. Max allowed: 40 chars"}},
      {"zqs_abc", "x", "1.0/2", {"integration version contained unallowed char: '/'"}},
      {"zqs_abc",
       "x",
       "a/b/c",
       {"integration version contained unallowed char: '/'",
        "integration version contained unallowed char: '/'"}},
      {"zqs_abc",
       std::string(39, 'a') + "é",
       "1",
       {"integration name was too long. Max allowed: 40 chars",
        "integration name contained unallowed char: 'é'"}},
      {"zqs_abc",
       "x",
       std::string(21, '1'),
       {"integration version was too long. Max allowed: 20 chars"}},
      {"zqs_abc",
       "a\tb€",
       "1",
       {"integration name contained unallowed char: '\t'",
        "integration name contained unallowed char: '€'"}},
      {"",
       "ok",
       "!",
       {"service account token was not specified", "service account token had invalid format",
        "integration version contained unallowed char: '!'"}},
  };
  for (const auto& c : cases) {
    // Starts afresh for each case, so that the three fields set below are the sole source of
    // messages.
    ClientConfig config = SampleConfig();
    config.service_account_token = zq_opaque_types::OpaqueString(c.token);
    config.integration_name = c.name;
    config.integration_version = c.version;
    EXPECT_EQ(Messages(config), c.messages) << c.token << " / " << c.name << " / " << c.version;
  }
}

// Uses empty texts and characters that the integration version would refuse, to pin that these
// fields pass unchecked.
TEST(ClientConfigValidateTest, OtherTextsAreNotChecked) {
  ClientConfig config = SampleConfig();
  config.programming_language = "";
  config.sdk_version = "";
  config.os = "!!";
  config.architecture = '/';  // a char: g++ 12 -O3 wrongly warns (-Wrestrict) on "/" here
  EXPECT_TRUE(config.validate().has_value());
}

}  // namespace
}  // namespace zq_device::client_config
