/*
 * Pins the JSON form of an item field and of its details, in both directions. Accepted inputs are
 * read, written in one fixed form and read again, so the tables show which variations are
 * tolerated and what they turn into. Refused inputs are matched by their full error text. The
 * messages carry no line or column, since reading works on an already parsed tree.
 */
#include "ffi/zq-sdk-core/model/item_field.h"

#include <gtest/gtest.h>

#include <string>

#include "ffi/zq-sdk-core/tests/model_test_util.h"

namespace zq_sdk_core::model::item_field {
namespace {

using testing::Outcome;
using testing::ReadFromTree;
using testing::Write;

// Each row passes two checks: the written text is the fixed form, and reading that text gives the
// same field again. Information may be lost on the first read, as with an unknown type name, but
// not after it.
TEST(ItemFieldTest, ReadsAndWritesBack) {
  struct Case {
    std::string input;
    std::string written;
  };
  // The fixed form writes members in the order id, title, sectionId, fieldType, value, details,
  // and the array form takes its values by that same order. Details have an array form too, with
  // type first and content second.
  const Case cases[] = {
      // Absent optionals are written as null.
      {R"({"id":"a","title":"b","fieldType":"Text","value":""})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Text","value":"","details":null})"},
      // Unknown type names, other letter case included, become Unsupported.
      {R"({"id":"a","title":"b","fieldType":"Password","value":"v","sectionId":"s"})",
       R"({"id":"a","title":"b","sectionId":"s","fieldType":"Unsupported","value":"v","details":null})"},
      {R"({"id":"a","title":"b","fieldType":"text","value":"v"})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Unsupported","value":"v","details":null})"},
      {R"({"id":"a","title":"b","fieldType":{"Concealed":null},"value":"v"})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Concealed","value":"v","details":null})"},
      // Details in either member order, extra members dropped, null content members.
      {R"({"id":"a","title":"b","fieldType":"Totp","value":"v","details":{"type":"Otp","content":{}}})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Totp","value":"v","details":{"type":"Otp","content":{"code":null,"errorMessage":null}}})"},
      {R"({"id":"a","title":"b","fieldType":"Totp","value":"v","details":{"content":{"code":"123456"},"x":1,"type":"Otp"}})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Totp","value":"v","details":{"type":"Otp","content":{"code":"123456","errorMessage":null}}})"},
      {R"({"id":"a","title":"b","fieldType":"Totp","value":"v","details":{"type":{"Otp":null},"content":["c","e"]}})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Totp","value":"v","details":{"type":"Otp","content":{"code":"c","errorMessage":"e"}}})"},
      {R"({"id":"a","title":"b","fieldType":"Url","value":"v","details":null,"sectionId":null})",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"Url","value":"v","details":null})"},
      // Array forms; optional values may be cut off the end.
      {R"(["a","b","s","Phone","v",["Otp",{"errorMessage":"m"}]])",
       R"({"id":"a","title":"b","sectionId":"s","fieldType":"Phone","value":"v","details":{"type":"Otp","content":{"code":null,"errorMessage":"m"}}})"},
      {R"(["a","b",null,"CreditCardType","v"])",
       R"({"id":"a","title":"b","sectionId":null,"fieldType":"CreditCardType","value":"v","details":null})"},
  };
  for (const auto& c : cases) {
    auto field = ReadFromTree(c.input, read_item_field);
    // Writing needs a field, so a failed read ends the test here and shows its message.
    ASSERT_TRUE(field.has_value()) << c.input << ": " << field.error().to_string().view();
    const std::string written = Write(*field, write_item_field);
    EXPECT_EQ(written, c.written) << c.input;
    // Compares two read results, so the second read has to succeed as well as match.
    EXPECT_EQ(ReadFromTree(written, read_item_field), field) << written;
  }
}

// Covers missing, repeated and wrongly typed members, then arrays of the wrong length.
TEST(ItemFieldTest, Refusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  // A null still counts as an occurrence, so a null sectionId followed by a real one is a
  // duplicate. The array of two values reports length 3: sectionId at index 2 may be missing, and
  // fieldType at index 3 is the first required value not found.
  const Case cases[] = {
      {R"({"id":"a","title":"b","fieldType":"Text"})", "missing field `value`"},
      {R"({"id":"a","title":"b","value":"v"})", "missing field `fieldType`"},
      {R"({"title":"b","fieldType":"Text","value":"v"})", "missing field `id`"},
      {R"({"id":"a","id":"a","title":"b","fieldType":"Text","value":"v"})", "duplicate field `id`"},
      {R"({"sectionId":null,"id":"a","title":"b","fieldType":"Text","value":"v","sectionId":"s"})",
       "duplicate field `sectionId`"},
      {R"({"details":null,"id":"a","title":"b","fieldType":"Text","value":"v","details":null})",
       "duplicate field `details`"},
      {R"({"id":"a","title":"b","fieldType":"Text","value":5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","title":"b","fieldType":5,"value":"v"})",
       "invalid type: integer `5`, expected string or map"},
      {R"({"id":"a","title":"b","fieldType":{},"value":"v"})",
       "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected struct ItemField"},
      {R"(["a","b"])", "invalid length 3, expected struct ItemField with 6 elements"},
      {R"(["a","b",null,"Text","v",null,1])", "invalid length 7, expected 6 elements in sequence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.input, read_item_field), c.message) << c.input;
  }
}

// The details are stricter than the field around them: an unknown type such as "otp" is an error
// here, while an unknown fieldType becomes Unsupported.
TEST(ItemFieldDetailsTest, Refusals) {
  struct Case {
    std::string input;
    std::string message;
  };
  // A null content is refused with the same message whether it comes before or after the type.
  // With both members missing, type is the one reported.
  const Case cases[] = {
      {R"({"type":"otp","content":{}})", "unknown variant `otp`, expected `Otp`"},
      {"{}", "missing field `type`"},
      {R"({"type":"Otp"})", "missing field `content`"},
      {R"({"content":{}})", "missing field `type`"},
      {R"({"type":"Otp","content":null})", "invalid type: null, expected struct OtpFieldDetails"},
      {R"({"content":null,"type":"Otp"})", "invalid type: null, expected struct OtpFieldDetails"},
      {R"({"type":"Otp","type":"Otp","content":{}})", "duplicate field `type`"},
      {R"({"type":5,"content":{}})", "invalid type: integer `5`, expected string or map"},
      {"5", "invalid type: integer `5`, expected adjacently tagged enum ItemFieldDetails"},
      {R"({"type":"Otp","content":{"code":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"type":"Otp","content":{"code":null,"code":"1"}})", "duplicate field `code`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.input, read_item_field_details), c.message) << c.input;
  }
}

// Null for the whole details means there are none, in contrast to a null content inside details,
// which is refused above.
TEST(ItemFieldTest, NullDetailsReadAsNone) {
  auto field = ReadFromTree(
      R"({"id":"a","title":"b","fieldType":"Text","value":"v","details":null})", read_item_field);
  ASSERT_TRUE(field.has_value());
  EXPECT_FALSE(field->details.has_value());
}

}  // namespace
}  // namespace zq_sdk_core::model::item_field
