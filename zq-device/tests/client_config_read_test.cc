/*
 * Feeds JSON texts to read_client_config and checks either the resulting configuration or the
 * error text. The helpers number the ten fields v0 to v9 in one fixed order, so Numbered,
 * ObjectText and ArrayText(10) describe the same configuration as a struct, an object and an
 * array. The tests edit these texts to make their cases and compute most longer error columns from
 * the text sizes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq-device/client_config.h"

namespace zq_device::client_config {
namespace {

// The order matters: index i must match both the i-th member set in Numbered and the i-th element
// of the array form. Swapping two keys here would make ObjectText disagree with Numbered.
const std::vector<std::string> kKeys = {"serviceAccountToken",
                                        "programmingLanguage",
                                        "sdkVersion",
                                        "integrationName",
                                        "integrationVersion",
                                        "requestLibraryName",
                                        "requestLibraryVersion",
                                        "os",
                                        "osVersion",
                                        "architecture"};

ClientConfig Numbered() {
  return ClientConfig{
      zq_opaque_types::OpaqueString("v0"), "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"};
}

// {"serviceAccountToken":"v0",...} without the keys in `skip`.
std::string ObjectText(const std::string& skip = "") {
  std::string text = "{";
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == skip) continue;
    // Looks at the text built so far rather than at i, so that skipping the first key leaves no
    // comma after the brace. Values keep their index: without "os" the text goes from v6 straight
    // to v8.
    if (text.size() > 1) text += ",";
    text += "\"" + kKeys[i] + "\":\"v" + std::to_string(i) + "\"";
  }
  return text + "}";
}

std::string ArrayText(std::size_t count) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ",";
    text += "\"v" + std::to_string(i) + "\"";
  }
  return text + "]";
}

TEST(ReadClientConfigTest, AcceptedForms) {
  const std::string reordered =
      R"({"architecture":"v9","osVersion":"v8","os":"v7","requestLibraryVersion":"v6",)"
      R"("requestLibraryName":"v5","integrationVersion":"v4","integrationName":"v3",)"
      R"("sdkVersion":"v2","programmingLanguage":"v1","serviceAccountToken":"v0"})";
  // substr(1) drops the opening brace, so the unknown key and its nested value come before all the
  // known ones.
  const std::string with_extra = R"({"foo":{"a":[1,null]},)" + ObjectText().substr(1);
  for (const std::string& text :
       {ObjectText(), reordered, with_extra, ArrayText(10), " \n" + ObjectText() + "\t\r\n"}) {
    auto config = read_client_config(text);
    // Ends the test before a failed result is dereferenced below; the streamed error() is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(config.has_value()) << text << ": " << config.error().to_string().view();
    EXPECT_EQ(*config, Numbered()) << text;
  }
}

TEST(ReadClientConfigTest, DecodesEscapesAndAcceptsEmptyTexts) {
  std::string text = ObjectText();
  text.replace(text.find("\"v2\""), 4, "\"\"");
  text.replace(text.find("\"v3\""), 4, R"("a\"b\u00e9")");
  auto config = read_client_config(text);
  ASSERT_TRUE(config.has_value()) << config.error().to_string().view();
  EXPECT_EQ(config->sdk_version, "");
  EXPECT_EQ(config->integration_name, "a\"b\xC3\xA9");
}

TEST(ReadClientConfigTest, RefusalsCarryTheReaderMessageAndPosition) {
  const std::string without_os = ObjectText("os");
  std::string numeric_sdk = ObjectText();
  numeric_sdk.replace(numeric_sdk.find("\"v2\""), 4, "12");
  // Ends with the last digit of the number, so its size is the column expected for the type error.
  const std::string numeric_prefix = numeric_sdk.substr(0, numeric_sdk.find("12") + 2);
  struct Case {
    std::string text;
    std::string message;
  };
  // The column is that of the last character read, counted from 1: in the duplicate case the
  // second "os" key closes at column 14, before its value. Empty input gives column 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct ClientConfig at line 1 column 4"},
      {"\"zqs_\"",
       "invalid type: string \"zqs_\", expected struct ClientConfig at line 1 column 6"},
      {"{}", "missing field `serviceAccountToken` at line 1 column 2"},
      {without_os, "missing field `os` at line 1 column " + std::to_string(without_os.size())},
      {R"({"os":"a","os":"b"})", "duplicate field `os` at line 1 column 14"},
      {ArrayText(9),
       "invalid length 9, expected struct ClientConfig with 10 elements at line 1 "
       "column " +
           std::to_string(ArrayText(9).size())},
      {numeric_sdk, "invalid type: integer `12`, expected a string at line 1 column " +
                        std::to_string(numeric_prefix.size())},
      {ObjectText() + "x",
       "trailing characters at line 1 column " + std::to_string(ObjectText().size() + 1)},
  };
  for (const auto& c : cases) {
    auto config = read_client_config(c.text);
    ASSERT_FALSE(config.has_value()) << c.text;
    EXPECT_EQ(config.error().to_string().view(), c.message) << c.text;
  }
}

// One element too many is reported as trailing characters, not as an invalid length like nine
// elements. The column is left unchecked.
TEST(ReadClientConfigTest, ElevenElementsAreRefused) {
  auto config = read_client_config(ArrayText(11));
  ASSERT_FALSE(config.has_value());
  EXPECT_TRUE(config.error().message().starts_with("trailing characters"))
      << config.error().to_string().view();
}

}  // namespace
}  // namespace zq_device::client_config
