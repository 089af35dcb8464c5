/*
 * Checks the reading of vault attributes from JSON, in both the object and the array form. Tables
 * of inputs are run through from_json and compared either with the expected members or with the
 * exact error message. Separate tests cover the byte overload and texts that are not exactly one
 * JSON value.
 */
#include "vault-model/attributes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zq_model_vault::attributes {
namespace {

using zq_q4_schema::vault::VaultType;

// Members default to absent, so a case names only what its text sets and the comparison also
// proves that nothing else was filled in.
struct Expected {
  std::optional<std::string> uuid = std::nullopt;
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> desc = std::nullopt;
  VaultType type = VaultType::Unsupported;
  std::optional<std::string> avatar = std::nullopt;
  std::optional<std::string> color = std::nullopt;
};

// The input text is added to each check, because all cases share these lines and a failure would
// otherwise not tell which one broke.
void expect_fields(const VaultAttributes& attributes, const Expected& expected,
                   const std::string& text) {
  // The uuid is compared as text, with absence kept apart from an empty string: the case with
  // "uuid": "" expects a present, empty value.
  EXPECT_EQ(attributes.uuid ? std::optional(attributes.uuid->text()) : std::nullopt, expected.uuid)
      << text;
  EXPECT_EQ(attributes.name, expected.name) << text;
  EXPECT_EQ(attributes.desc, expected.desc) << text;
  EXPECT_EQ(attributes.type, expected.type) << text;
  EXPECT_EQ(attributes.avatar, expected.avatar) << text;
  EXPECT_EQ(attributes.color, expected.color) << text;
}

TEST(VaultAttributes, Reads) {
  struct Case {
    std::string text;
    Expected expected;
  };
  const std::vector<Case> cases = {
      {R"({"type": "P"})", {.type = VaultType::TypeP}},
      {R"({"uuid": "abc", "name": "Work", "type": "P", "avatar": "a", "color": "b",
           "extra": {"a": [1, 2]}})",
       {.uuid = "abc", .name = "Work", .type = VaultType::TypeP, .avatar = "a", .color = "b"}},
      {R"({"name": null, "type": "E", "desc": "d"})", {.desc = "d", .type = VaultType::TypeE}},
      {R"({"type": {"U": null}, "uuid": ""})", {.uuid = "", .type = VaultType::TypeU}},
      {R"({"Name": "case matters", "type": "P"})", {.type = VaultType::TypeP}},
      {R"({"name": "escaped \u00e9\n", "type": "G"})",
       {.name = "escaped \xc3\xa9\n", .type = VaultType::TypeG}},
      {R"({"type": "ZZ"})", {.type = VaultType::Unsupported}},
      {R"( ["id", "Work", null, "P", null, null] )",
       {.uuid = "id", .name = "Work", .type = VaultType::TypeP}},
      {R"(["id", "Work", "d", "M", "a", "c"])",
       {.uuid = "id",
        .name = "Work",
        .desc = "d",
        .type = VaultType::TypeM,
        .avatar = "a",
        .color = "c"}},
  };
  for (const auto& c : cases) {
    auto read = VaultAttributes::from_json(std::string_view(c.text));
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().to_string().view();
    expect_fields(*read, c.expected, c.text);
  }
}

TEST(VaultAttributes, ReadsDecryptedBytes) {
  const std::string text = R"({"uuid": "v", "type": "P"})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto read = VaultAttributes::from_json(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->uuid->text(), "v");
}

TEST(VaultAttributes, Failures) {
  struct Case {
    std::string text;
    std::string message;  // without the position
  };
  // Messages are compared word for word, so rewording one in the JSON reader breaks this table. An
  // array that is too short reports its length, here 2, while a seventh element is reported as
  // trailing characters. A repeated key fails even for the required type, and a null type fails
  // although a null name is accepted.
  const std::vector<Case> cases = {
      {R"({"name": "Work"})", "missing field `type`"},
      {R"({"type": null})", "invalid type: null, expected variant identifier"},
      {R"({"type": 1})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"type": "P", "name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"type": "P", "uuid": "a", "uuid": "b"})", "duplicate field `uuid`"},
      {R"({"type": "P", "type": "E"})", "duplicate field `type`"},
      {R"({"type": "P", "name": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"type": "P", "uuid": true})", "invalid type: boolean `true`, expected a string"},
      {R"({"type": "P", "color": ["b"]})", "invalid type: sequence, expected a string"},
      {R"(["id", "Work"])", "invalid length 2, expected struct VaultAttributes with 6 elements"},
      {R"(["id", "Work", null, "P", null, null, null])", "trailing characters"},
      {R"("P")", "invalid type: string \"P\", expected struct VaultAttributes"},
      {R"(null)", "invalid type: null, expected struct VaultAttributes"},
  };
  for (const auto& c : cases) {
    auto read = VaultAttributes::from_json(std::string_view(c.text));
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message(), c.message) << c.text;
  }
}

// The inputs are a stray letter after the object, a second object, a trailing comma, an unclosed
// object and an empty text. The comma sits inside the unknown key "extra", which shows that
// skipped values must still be well-formed.
TEST(VaultAttributes, RefusesTextThatIsNotOneJsonValue) {
  for (const std::string text : {R"({"type": "P"} x)", R"({"type": "P"} {})",
                                 R"({"type": "P", "extra": [1,]})", R"({"type": "P")", ""}) {
    auto read = VaultAttributes::from_json(std::string_view(text));
    EXPECT_FALSE(read.has_value()) << text;
  }
  // White space on either side of the value is the one thing allowed around it.
  EXPECT_TRUE(VaultAttributes::from_json(std::string_view(" {\"type\": \"P\"}\n\t ")).has_value());
}

}  // namespace
}  // namespace zq_model_vault::attributes
