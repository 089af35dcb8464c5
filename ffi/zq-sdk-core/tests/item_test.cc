/*
 * Pins down how Item and ItemCreateParams map to and from JSON: the exact text write_item
 * produces, and what read_item and read_item_create_params accept or refuse. Writing is tested by
 * comparing whole strings, reading by tables of input and expected outcome, and a round trip joins
 * the two directions. ItemText builds an acceptable object that a table row then alters, while
 * FullItem supplies the populated value for the writing tests. The tests share no mutable state,
 * so their order does not matter.
 */
#include "ffi/zq-sdk-core/model/item.h"

#include <gtest/gtest.h>

#include <string>

#include "ffi/zq-sdk-core/tests/model_test_util.h"

namespace zq_sdk_core::model::item {
namespace {

using item_category::ItemCategory;
using item_field::ItemFieldType;
using testing::Outcome;
using testing::ReadFromTree;
using testing::Write;

// An item object with its members in declared order, `drop` left out and the
// members in `extra` (JSON member text) put first.
std::string ItemText(const std::string& drop = "", const std::string& extra = "") {
  // Values are raw JSON text, so strings carry their own quotes. Unaltered, these members must
  // form an item that reads as "ok", or the rows that change one member would fail for another
  // reason.
  const std::pair<std::string, std::string> members[] = {
      {"id", R"("aaaaaaaaaaaaaaaaaaaaaaaaaa")"},
      {"title", R"("T")"},
      {"category", R"("Login")"},
      {"vaultId", R"("vvvvvvvvvvvvvvvvvvvvvvvvvv")"},
      {"fields", "[]"},
      {"sections", "[]"},
      {"tags", "[]"},
      {"websites", "[]"},
      {"version", "1"},
  };
  // Dropping a member and passing it again in `extra` replaces it: ItemText("version",
  // "\"version\":-1") gives {"version":-1,"id":...,"websites":[]}. Passing it without dropping it
  // makes a duplicate.
  std::string text = "{" + extra;
  for (const auto& [key, value] : members) {
    if (key == drop) continue;
    // A size above 1 means something already follows the brace. This puts a comma after `extra`,
    // and none before the first member when `extra` is empty, even if "id" is the one dropped.
    if (text.size() > 1) text += ",";
    text += "\"" + key + "\":" + value;
  }
  return text + "}";
}

Item FullItem() {
  Item item;
  item.id = zq_uuid::Uuid<zq_uuid::Item>("i\x01");
  item.title = "T \"q\"\\\n\t\b\f\r\x1f é";
  item.category = ItemCategory::Login;
  item.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("v");
  item.fields = {
      {"f1", "user", std::nullopt, ItemFieldType::Text, "me", std::nullopt},
      {"f2", "otp", "s1", ItemFieldType::Totp, "otpauth://x",
       item_field::ItemFieldDetails(item_field::OtpFieldDetails{"123456", std::nullopt})},
  };
  item.sections = {{"s1", "Section"}};
  item.tags = {"a", "b"};
  item.websites = {{"https://x.example", "site", item_website::AutofillBehavior::ExactDomain}};
  // The largest u32, 2^32 - 1; it would come out as -1 if it passed through a signed 32-bit type.
  item.version = 4294967295u;
  return item;
}

TEST(ItemTest, WritesCompactMembersInDeclaredOrder) {
  EXPECT_EQ(
      Write(FullItem(), write_item),
      R"({"id":"i\u0001","title":"T \"q\"\\\n\t\b\f\r\u001f é","category":"Login",)"
      R"("vaultId":"v","fields":[)"
      R"({"id":"f1","title":"user","sectionId":null,"fieldType":"Text","value":"me","details":null},)"
      R"({"id":"f2","title":"otp","sectionId":"s1","fieldType":"Totp","value":"otpauth://x",)"
      R"("details":{"type":"Otp","content":{"code":"123456","errorMessage":null}}}],)"
      R"("sections":[{"id":"s1","title":"Section"}],"tags":["a","b"],)"
      R"("websites":[{"url":"https://x.example","label":"site","autofillBehavior":"ExactDomain"}],)"
      R"("version":4294967295})");
  // A default item still writes every member: lists appear as [] and are not left out, which
  // matters because read_item refuses an object that lacks one.
  EXPECT_EQ(Write(Item{}, write_item),
            R"({"id":"","title":"","category":"Login","vaultId":"","fields":[],"sections":[],)"
            R"("tags":[],"websites":[],"version":0})");
}

TEST(ItemTest, WrittenItemReadsBackEqual) {
  for (const Item& item : {FullItem(), Item{}}) {
    const std::string text = Write(item, write_item);
    auto read = ReadFromTree(text, read_item);
    // The assertion must come before `*read`, since dereferencing an expected that holds an error
    // is undefined.
    ASSERT_TRUE(read.has_value()) << text << ": " << read.error().to_string().view();
    EXPECT_EQ(*read, item) << text;
  }
}

TEST(ItemTest, ReadingRules) {
  struct Case {
    std::string input;
    std::string outcome;
  };
  // Unknown members are skipped, names match by exact case, and a null member still counts as
  // present when duplicates are looked for. An array is read by position and needs exactly nine
  // elements.
  const Case cases[] = {
      {ItemText(), "ok"},
      {ItemText("", R"("notes":"x","favorite":true)"), "ok"},
      {ItemText("version"), "missing field `version`"},
      {ItemText("tags"), "missing field `tags`"},
      {ItemText("vaultId", R"("vault_id":"v","VaultId":"v")"), "missing field `vaultId`"},
      {ItemText("", R"("title":"x")"), "duplicate field `title`"},
      {ItemText("", R"("tags":null)"), "duplicate field `tags`"},
      {ItemText("version", R"("version":4294967295)"), "ok"},
      {ItemText("version", R"("version":-1)"), "invalid value: integer `-1`, expected u32"},
      {ItemText("version", R"("version":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {ItemText("version", R"("version":1.0)"), "invalid type: floating point `1.0`, expected u32"},
      {ItemText("version", R"("version":"1")"), "invalid type: string \"1\", expected u32"},
      {ItemText("id", R"("id":"")"), "ok"},
      {ItemText("id", R"("id":5)"), "invalid type: integer `5`, expected a string"},
      {ItemText("fields", R"("fields":[null])"), "refused"},
      {ItemText("tags", R"("tags":[null])"), "refused"},
      {ItemText("tags", R"("tags":{})"), "refused"},
      {ItemText("sections", R"("sections":[["i"]])"), "refused"},
      {ItemText("category", R"("category":0)"), "refused"},
      {ItemText("category", R"("category":null)"), "refused"},
      {ItemText("category", R"("category":"Vehicle")"), "ok"},
      {"7", "invalid type: integer `7`, expected struct Item"},
      {R"(["i","t","Login","v",[],[],[],[],3])", "ok"},
      {R"(["i","t","Login","v",[],[],[],[]])",
       "invalid length 8, expected struct Item with 9 elements"},
      {R"(["i","t","Login","v",[],[],[],[],3,4])",
       "invalid length 10, expected 9 elements in sequence"},
  };
  for (const auto& c : cases) {
    const std::string outcome = Outcome(c.input, read_item);
    // "refused" is a marker, not a message: such rows require only that reading fails, leaving the
    // wording open. Other rows match the whole outcome.
    if (c.outcome == "refused") {
      EXPECT_NE(outcome, "ok") << c.input;
    } else {
      EXPECT_EQ(outcome, c.outcome) << c.input;
    }
  }
}

// Null is accepted for a list, although leaving the list out is an error. The null is not kept: it
// is written back as [], and the unknown "notes" is lost.
TEST(ItemTest, NullListsReadEmptyAndWriteAsArrays) {
  const std::string input =
      R"({"id":"i","title":"t","category":"Login","vaultId":"v","fields":null,)"
      R"("sections":null,"tags":null,"websites":null,"version":2,"notes":"dropped"})";
  auto item = ReadFromTree(input, read_item);
  ASSERT_TRUE(item.has_value()) << item.error().to_string().view();
  EXPECT_EQ(Write(*item, write_item),
            R"({"id":"i","title":"t","category":"Login","vaultId":"v","fields":[],)"
            R"("sections":[],"tags":[],"websites":[],"version":2})");
}

TEST(ItemTest, UnknownCategoryIsWrittenAsUnsupported) {
  // Category names are case-sensitive, so "login" is not Login. It reads without error, but the
  // original spelling is gone once the item is written.
  auto item = ReadFromTree(ItemText("category", R"("category":"login")"), read_item);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->category, ItemCategory::Unsupported);
  EXPECT_NE(Write(*item, write_item).find(R"("category":"Unsupported")"), std::string::npos);
}

TEST(ItemCreateParamsTest, ReadingRules) {
  struct Case {
    std::string input;
    std::string outcome;
  };
  // Only category, vaultId and title are required; when several are missing, the first in that
  // order is reported. Arrays may therefore stop after three elements, but may not exceed seven.
  const Case cases[] = {
      {R"({"category":"Login","vaultId":"v","title":"t"})", "ok"},
      {R"({"category":"Login","vaultId":"v","title":"t","id":"x","version":3})", "ok"},
      {R"({"category":"Login","vaultId":"v"})", "missing field `title`"},
      {R"({"title":"t","vaultId":"v"})", "missing field `category`"},
      {R"({"title":"t"})", "missing field `category`"},
      {R"({"category":"Login","title":"t"})", "missing field `vaultId`"},
      {R"({"category":"Login","vaultId":"v","title":"t","tags":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"category":"Login","vaultId":"v","title":"t","tags":null,"tags":[]})",
       "duplicate field `tags`"},
      {R"(["Login","v","t"])", "ok"},
      {R"(["Login","v","t",null,[],["x"]])", "ok"},
      {R"(["Login","v"])", "invalid length 2, expected struct ItemCreateParams with 7 elements"},
      {R"(["Login","v","t",[],[],[],[],1])", "invalid length 8, expected 7 elements in sequence"},
      {"null", "invalid type: null, expected struct ItemCreateParams"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.input, read_item_create_params), c.outcome) << c.input;
  }
}

TEST(ItemCreateParamsTest, AbsentAndNullListsAreNoneEmptyListsStayEmpty) {
  // The category is given here as a one-key object with null content, and the website as an array
  // by position; both forms must be accepted beside the plain ones.
  auto params = ReadFromTree(
      R"({"category":{"Server":null},"vaultId":"v","title":"t","tags":null,"fields":[],)"
      R"("websites":[["u","l",null]]})",
      read_item_create_params);
  ASSERT_TRUE(params.has_value()) << params.error().to_string().view();
  EXPECT_EQ(params->category, ItemCategory::Server);
  EXPECT_EQ(params->vault_id.text(), "v");
  EXPECT_EQ(params->title, "t");
  // Unlike in Item, null and absent both give nullopt here, while [] gives a present, empty list,
  // so a caller can tell the two apart.
  EXPECT_FALSE(params->tags.has_value());
  EXPECT_FALSE(params->sections.has_value());
  ASSERT_TRUE(params->fields.has_value());
  EXPECT_TRUE(params->fields->empty());
  ASSERT_TRUE(params->websites.has_value());
  EXPECT_EQ(params->websites->at(0).url, "u");
}

}  // namespace
}  // namespace zq_sdk_core::model::item
