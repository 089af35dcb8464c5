/*
 * Checks the texts SdkDevice derives from a device id and a ClientConfig. Each test starts from
 * SampleConfig and changes just the fields it is about. The user agent carries the OS texts as
 * configured, while os_name and os_version return normalised and shortened forms.
 */
#include "zq-device/device.h"

#include <gtest/gtest.h>

#include <string>

#include "zq-device/tests/sample_config.h"

namespace zq_device::device {
namespace {

using client_config::ClientConfig;

using testing::SampleConfig;

TEST(SdkDeviceTest, FixedAndCopiedTexts) {
  const SdkDevice device("abc", SampleConfig());
  EXPECT_EQ(device.client_name(), "Kestrelle SDK");
  EXPECT_EQ(device.client_version(), "1000001");
  EXPECT_EQ(device.client_id(), "SDK");
  EXPECT_EQ(device.uuid(), "abc");
  EXPECT_EQ(device.model(), "x86_64");
  EXPECT_EQ(device.descriptor(), "Kestrelle SDK/0.1.0");
  EXPECT_EQ(device.analytics_user_agent(), "Kestrelle Go SDK/0.1.0 My App/2.0");
  // The fields are joined by "|", and the fifth and sixth are empty, hence the three bars after
  // the device id.
  EXPECT_EQ(device.zq_user_agent(), "1|SDK|1000001|abc|||fetch|1.2|linux|6.1|x86_64");
}

TEST(SdkDeviceTest, UserAgentKeepsOsTextsAsConfigured) {
  ClientConfig config = SampleConfig();
  config.os = "Darwin";
  config.os_version = "Ubuntu 22.04.3 LTS long";
  // Pins that a bar inside a value is not escaped: this text yields twelve parts instead of
  // eleven.
  config.request_library_name = "a|b";
  EXPECT_EQ(SdkDevice("d", config).zq_user_agent(),
            "1|SDK|1000001|d|||a|b|1.2|Darwin|Ubuntu 22.04.3 LTS long|x86_64");
}

TEST(SdkDeviceTest, OsNameNormalisesThreeNamesAndLowerCasesOthers) {
  struct Case {
    std::string os;
    OsName expected;
  };
  // Matching ignores case but does not trim, so "linux " is an Other name. Lower-casing is
  // Unicode-aware and can lengthen the text: "İ" takes two bytes, its result three.
  const Case cases[] = {
      {"Darwin", OsName::Known("MacOSX")},   {"LINUX", OsName::Known("Linux")},
      {"windows", OsName::Known("Windows")}, {"macOS", OsName::Other("macos")},
      {"linux ", OsName::Other("linux ")},   {"", OsName::Other("")},
      {"ÄÖ-OS", OsName::Other("äö-os")},     {"İ", OsName::Other("i̇")},
  };
  for (const auto& c : cases) {
    ClientConfig config = SampleConfig();
    config.os = c.os;
    EXPECT_EQ(SdkDevice("d", config).os_name(), c.expected) << c.os;
  }
}

TEST(SdkDeviceTest, OsNameLoggableTextIsTheName) {
  std::string out;
  OsName::Other("plan9").format(out);
  OsName::Known("Linux").format(out);
  EXPECT_EQ(out, "plan9Linux");
}

TEST(SdkDeviceTest, OsVersionIsShortenedToSixteenBytes) {
  struct Case {
    std::string version;
    std::string expected;
  };
  // A text of up to 16 bytes stays whole, dots included. A longer one is cut at its first dot,
  // then to 16 bytes: the 23-byte Ubuntu text becomes "Ubuntu 22", and a leading dot leaves
  // nothing.
  const Case cases[] = {
      {"10.0.19045", "10.0.19045"},
      {"Ubuntu 22.04.3 LTS long", "Ubuntu 22"},
      {"abcdefghijklmnop", "abcdefghijklmnop"},
      {"abcdefghijklmnopq", "abcdefghijklmnop"},
      {".abcdefghijklmnopq", ""},
      {"abcdefghijklmnopqrst.1", "abcdefghijklmnop"},
      // A cut inside a two-byte character falls back to its start.
      {"abcdefghijklmno\xC3\xA9xyz", "abcdefghijklmno"},
      {"abcdefghijklmnop\xC3\xA9", "abcdefghijklmnop"},
  };
  for (const auto& c : cases) {
    ClientConfig config = SampleConfig();
    config.os_version = c.version;
    EXPECT_EQ(SdkDevice("d", config).os_version(), c.expected) << c.version;
  }
}

}  // namespace
}  // namespace zq_device::device
