/*
 * Runs the JSON readers and the writer for byte fields on small documents. The optional field
 * turns null and undecodable text alike into an absent value, while the required field reports
 * both as errors; the tests pin down that difference, along with the error messages.
 */
#include "foundation/zq-encoding/format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_encoding::format {
namespace {

TEST(FormatTest, OptionalBase64urlReadsNullStringsAndUndecodableText) {
  struct Case {
    std::string_view json;
    // Nothing here means a successful read of an absent field, not a failed read. An empty string
    // is present with no bytes, so it must stay distinct from null.
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"null", std::nullopt},
      {R"("-_8")", Bytes{0xFB, 0xFF}},
      {R"("-_8=")", Bytes{0xFB, 0xFF}},
      {R"("")", Bytes{}},
      {R"("not base64url!")", std::nullopt},
      {R"("+/8")", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = zq_json::from_text(c.json, base64url::deserialize);
    // The message is built only when the assertion fails, which is what allows it to call error():
    // a successful read has none.
    ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error().to_string().view();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
  // Leniency covers strings only; a number is still a type error.
  const auto wrong_type = zq_json::from_text("5", base64url::deserialize);
  ASSERT_FALSE(wrong_type.has_value());
  EXPECT_EQ(wrong_type.error().message(), "invalid type: integer `5`, expected a string");
}

TEST(FormatTest, OptionalBase64urlWritesNullOrUnpaddedText) {
  std::string out;
  zq_json::Writer writer(out);
  // The array puts the three values into one document, so a single comparison shows null and ""
  // side by side.
  writer.begin_array();
  base64url::serialize(writer, std::nullopt);
  base64url::serialize(writer, Bytes{0xFB, 0xFF});
  base64url::serialize(writer, Bytes{});
  writer.end_array();
  EXPECT_EQ(out, R"([null,"-_8",""])");
}

TEST(FormatTest, RequiredBase64urlFailsOnTextThatDoesNotDecode) {
  const auto read = zq_json::from_text(R"("AQ==")", expected_base64url::deserialize);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, Bytes{1});

  // Three symbols are a valid length, so it is the "+" that makes this text fail.
  const auto bad = zq_json::from_text(R"("a+b")", expected_base64url::deserialize);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "not a base64url string");
  EXPECT_TRUE(bad.error().is_data());
  // The position comes from reader.locate, as the custom error is made without one.
  EXPECT_TRUE(bad.error().position().has_value());

  // Null is refused here, unlike in the optional field.
  for (std::string_view json : {"null", "5", "[]"}) {
    const auto wrong = zq_json::from_text(json, expected_base64url::deserialize);
    ASSERT_FALSE(wrong.has_value()) << json;
    EXPECT_NE(wrong.error().message().find("invalid type"), std::string::npos) << json;
  }
}

}  // namespace
}  // namespace zq_encoding::format
