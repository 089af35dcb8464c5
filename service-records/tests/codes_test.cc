/*
 * Pins the code tables of the records: item categories, item states, and the letters for users,
 * groups and vaults. Categories and item states are built straight from text, while the other
 * tables are read from JSON through outcome, which turns a result or an error into one comparable
 * string. The tests also separate tables that fall back on unknown text from the accessor type,
 * which refuses it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"
#include "service-records/accessor_type.h"
#include "service-records/group.h"
#include "service-records/schema/categories.h"
#include "service-records/schema/item_state.h"
#include "service-records/schema/user_codes.h"
#include "service-records/schema/vault_type.h"

namespace {

using zq_q4_schema::categories::Category;
using Kind = Category::Kind;

// Lists the code of each known kind, then texts that come close to one: too short, too long, an
// unused number, or "0DD" where the code is "0$$".
TEST(CategoryTest, FromCode) {
  struct Case {
    std::string text;
    Kind kind;
  };
  const Case cases[] = {
      {"001", Kind::Login},
      {"003", Kind::SecureNote},
      {"002", Kind::CreditCard},
      {"115", Kind::CryptoWallet},
      {"004", Kind::Identity},
      {"005", Kind::Password},
      {"006", Kind::Document},
      {"112", Kind::ApiCredentials},
      {"101", Kind::BankAccount},
      {"102", Kind::Database},
      {"103", Kind::DriverLicense},
      {"111", Kind::Email},
      {"113", Kind::MedicalRecord},
      {"105", Kind::Membership},
      {"104", Kind::OutdoorLicense},
      {"106", Kind::Passport},
      {"0$$", Kind::Other0DD},
      {"107", Kind::Rewards},
      {"109", Kind::Router},
      {"110", Kind::Server},
      {"114", Kind::SshKey},
      {"116", Kind::Other116},
      {"108", Kind::SocialSecurityNumber},
      {"100", Kind::SoftwareLicense},
      {"099", Kind::Other099},
      {"900", Kind::Other900},
      {"909", Kind::Other909},
      {"910", Kind::Person},
      {"912", Kind::Other912},
      {"", Kind::Custom},
      {"1", Kind::Custom},
      {"0001", Kind::Custom},
      {"01", Kind::Custom},
      {"117", Kind::Custom},
      {"0DD", Kind::Custom},
      {"LOGIN", Kind::Custom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Category category = Category::from(c.text);
    EXPECT_EQ(category.kind(), c.kind);
    // Whatever the kind, the text must come back unchanged, both as the code and as the template
    // id.
    EXPECT_EQ(category.code(), c.text);
    EXPECT_EQ(category.as_template_uuid().text(), c.text);
  }
}

// The two categories are made by different routes and return their ids by value. Equal addresses
// therefore show that the copies refer to one shared text, which comparing the characters could
// not prove.
TEST(CategoryTest, KnownKindsShareTheirTemplateId) {
  EXPECT_EQ(&Category::from("001").as_template_uuid().text(),
            &Category(Kind::Login).as_template_uuid().text());
  EXPECT_EQ(Category::from("abc"), Category::custom("abc"));
  EXPECT_NE(Category::from("abc"), Category::custom("abd"));
  // A broken invariant surfaces as an exception here, so the test can observe it.
  EXPECT_THROW((void)Category(Kind::Custom), zq_unreachable::InternalError);
}

TEST(ItemStateTest, FromLetter) {
  using zq_q4_schema::item::item_state_from;
  using zq_q4_schema::item::item_state_letter;
  using zq_q4_schema::item::ItemState;
  EXPECT_EQ(item_state_from("N"), ItemState::Active);
  EXPECT_EQ(item_state_from("Y"), ItemState::Trashed);
  EXPECT_EQ(item_state_from("D"), ItemState::Deleted);
  // Lower-case letters, doubled letters and a leading space all miss the table and read as Active.
  for (const char* other : {"", "y", "d", "n", "YY", "X", " Y"}) {
    EXPECT_EQ(item_state_from(other), ItemState::Active) << other;
  }
  EXPECT_EQ(item_state_letter(ItemState::Active), "N");
  EXPECT_EQ(item_state_letter(ItemState::Trashed), "Y");
  EXPECT_EQ(item_state_letter(ItemState::Deleted), "D");
}

// The variant index of each JSON value, or the error message.
template <class ReadFn>
std::string outcome(const std::string& json, ReadFn read) {
  auto value = zq_json::from_text(json, read);
  if (!value) return std::string(value.error().message());
  // The number is the enumerator's position, so inserting or reordering enumerators changes the
  // expected values below.
  return std::to_string(static_cast<int>(*value));
}

// Reads each text with all five readers, since one letter means different things to them: "G" is 5
// as a vault type, 2 as a user type and no user state. Text without a code gives the position of
// the fallback, which is 7, 3, 14, 6 and 2 from left to right. The digits do not follow their
// numeric value: "1" is user state 4 and "5" is 11.
TEST(CodeTablesTest, LetterTables) {
  using zq_q4_schema::user::read_user_state;
  using zq_q4_schema::user::read_user_type;
  using zq_q4_schema::vault::read_vault_type;
  using zq_q4_types::group::read_group_state;
  using zq_q4_types::group::read_group_type;
  struct Case {
    std::string json;
    std::string vault_type, user_type, user_state, group_type, group_state;
  };
  // A number is refused for its JSON kind before any code is compared, so the five columns share
  // this message.
  const std::string kNotCode = "invalid type: integer `7`, expected variant identifier";
  const Case cases[] = {
      {R"("P")", "0", "3", "0", "6", "2"},
      {R"("M")", "6", "3", "14", "4", "2"},
      {R"("S")", "4", "1", "2", "6", "2"},
      {R"("G")", "5", "2", "14", "6", "2"},
      {R"("R")", "7", "0", "6", "2", "2"},
      {R"("A")", "7", "3", "1", "1", "0"},
      {R"("D")", "7", "3", "3", "6", "1"},
      {R"("O")", "7", "3", "14", "0", "2"},
      {R"("U")", "3", "3", "14", "5", "2"},
      {R"("1")", "7", "3", "4", "6", "2"},
      {R"("5")", "7", "3", "11", "6", "2"},
      {R"("0")", "7", "3", "14", "6", "2"},
      {R"("Z")", "7", "3", "13", "6", "2"},
      {R"("p")", "7", "3", "14", "6", "2"},
      {R"("PP")", "7", "3", "14", "6", "2"},
      {R"("")", "7", "3", "14", "6", "2"},
      {R"("Unsupported")", "7", "3", "14", "6", "2"},
      {R"("\u0050")", "0", "3", "0", "6", "2"},
      {R"({"P":null})", "0", "3", "0", "6", "2"},
      {R"({"Q":null})", "7", "3", "14", "6", "2"},
      {"7", kNotCode, kNotCode, kNotCode, kNotCode, kNotCode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(c.json, read_vault_type), c.vault_type);
    EXPECT_EQ(outcome(c.json, read_user_type), c.user_type);
    EXPECT_EQ(outcome(c.json, read_user_state), c.user_state);
    EXPECT_EQ(outcome(c.json, read_group_type), c.group_type);
    EXPECT_EQ(outcome(c.json, read_group_state), c.group_state);
  }
}

// Null, true, 7.5 and the array fail the check of the value's kind. The objects pass it and fail
// later: {"P":1} because the value beside a code must be null, and {"P":null,"E":null} because
// only one key is allowed.
TEST(CodeTablesTest, ValuesThatAreNoCode) {
  using zq_q4_schema::vault::read_vault_type;
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {"null", "invalid type: null, expected variant identifier"},
      {"true", "invalid type: boolean `true`, expected variant identifier"},
      {"7.5", "invalid type: floating point `7.5`, expected variant identifier"},
      {R"(["P"])", "invalid type: sequence, expected variant identifier"},
      {R"({"P":1})", "invalid type: integer `1`, expected unit"},
      {R"({"P":null,"E":null})", "expected value"},
      {"{}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = zq_json::from_text(c.json, read_vault_type);
    ASSERT_FALSE(read.has_value());
    // For "{}" only the failure itself is required.
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

// This table has no fallback, so unknown text is an error that quotes the text and lists both
// names. The object form and the check of the JSON kind work as in the letter tables.
TEST(CodeTablesTest, AccessorType) {
  using zq_q4_types::vault::read_accessor_type;
  auto unknown = [&](const std::string& text) {
    return "unknown variant `" + text + "`, expected `group` or `user`";
  };
  EXPECT_EQ(outcome(R"("group")", read_accessor_type), "0");
  EXPECT_EQ(outcome(R"("user")", read_accessor_type), "1");
  EXPECT_EQ(outcome(R"({"user":null})", read_accessor_type), "1");
  EXPECT_EQ(outcome(R"("Group")", read_accessor_type), unknown("Group"));
  EXPECT_EQ(outcome(R"("users")", read_accessor_type), unknown("users"));
  EXPECT_EQ(outcome(R"("")", read_accessor_type), unknown(""));
  EXPECT_EQ(outcome("1", read_accessor_type),
            "invalid type: integer `1`, expected variant identifier");
}

}  // namespace
