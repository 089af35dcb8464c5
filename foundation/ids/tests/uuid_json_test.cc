/*
 * Checks that ids pass between JSON strings and Uuid values with their text intact, and that other
 * JSON types are refused with an error.
 */
#include "foundation/ids/uuid_json.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_uuid {
namespace {

TEST(UuidJsonTest, ReadsAnyStringUnchanged) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"("abcdefghijklmnopqrstuvwxyz")", "abcdefghijklmnopqrstuvwxyz"},
      {R"("")", ""},
      {R"("Not An Id \u0041")", "Not An Id A"},
  };
  for (const auto& [json, text] : cases) {
    const auto id = zq_json::from_text(json, read_uuid<Vault>);
    ASSERT_TRUE(id.has_value()) << json;
    EXPECT_EQ(id->text(), text);
  }
}

TEST(UuidJsonTest, RejectsValuesThatAreNotStrings) {
  const auto id = zq_json::from_text("5", read_uuid<Item>);
  ASSERT_FALSE(id.has_value());
  EXPECT_EQ(id.error().message(), "invalid type: integer `5`, expected a string");
  // null is an error too, not an empty id.
  EXPECT_FALSE(zq_json::from_text("null", read_uuid<Item>).has_value());
}

TEST(UuidJsonTest, WritesTheTextAsAString) {
  std::string out;
  zq_json::Writer writer(out);
  // Written as a string, the text keeps its leading zeros.
  write_uuid(writer, Uuid<Template>("001"));
  EXPECT_EQ(out, R"("001")");
}

}  // namespace
}  // namespace zq_uuid
