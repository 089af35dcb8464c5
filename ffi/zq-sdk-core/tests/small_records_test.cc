/*
 * Checks how the small public model records read from JSON and write back to it: item categories,
 * websites with their autofill behaviour, sections, and the overviews of vaults and items. Reader
 * checks take JSON text through ReadFromTree when the value matters, and through Outcome when only
 * acceptance or refusal does, with "ok" standing for acceptance. Writer checks compare exact text,
 * so the order of members and the escaping count as part of the format. The tests share no state,
 * and each table row names its input when it fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "ffi/zq-sdk-core/model/item_category.h"
#include "ffi/zq-sdk-core/model/item_overview.h"
#include "ffi/zq-sdk-core/model/item_section.h"
#include "ffi/zq-sdk-core/model/item_website.h"
#include "ffi/zq-sdk-core/model/vault.h"
#include "ffi/zq-sdk-core/tests/model_test_util.h"

namespace zq_sdk_core::model {
namespace {

using item_category::ItemCategory;
using item_website::AutofillBehavior;
using testing::Outcome;
using testing::ReadFromTree;
using testing::Write;

// An unknown name is not an error: it reads as Unsupported, so the reader refuses only input of
// the wrong shape.
TEST(ItemCategoryTest, ReadsNamesAndFallsBackToUnsupported) {
  struct Case {
    std::string input;
    ItemCategory category;
  };
  // A name may come as a bare string or as an object with that name as its key and null as its
  // value. Matching is case-sensitive, so "login" gives Unsupported while "Login" gives Login.
  const Case cases[] = {
      {R"("Login")", ItemCategory::Login},
      {R"("SocialSecurityNumber")", ItemCategory::SocialSecurityNumber},
      {R"("Person")", ItemCategory::Person},
      {R"("Unsupported")", ItemCategory::Unsupported},
      {R"("login")", ItemCategory::Unsupported},
      {R"("Vehicle")", ItemCategory::Unsupported},
      {R"("")", ItemCategory::Unsupported},
      {R"({"Server":null})", ItemCategory::Server},
      {R"({"Vehicle":null})", ItemCategory::Unsupported},
  };
  for (const auto& c : cases) {
    auto category = ReadFromTree(c.input, item_category::read_item_category);
    ASSERT_TRUE(category.has_value()) << c.input;
    EXPECT_EQ(*category, c.category) << c.input;
  }
  // The last input has a known name but holds 1 where null is required, so it is refused rather
  // than read as Server.
  for (const char* refused : {"0", "null", "true", "[]", "{}", R"({"Server":1})"}) {
    EXPECT_NE(Outcome(refused, item_category::read_item_category), "ok") << refused;
  }
}

TEST(ItemCategoryTest, WritesEveryNameInOrder) {
  // The position of a name is the numeric value of its enumerator: "Login" is 0 and "Unsupported"
  // is 23. A category inserted in the middle shifts all later entries.
  const char* names[] = {"Login",           "SecureNote",     "CreditCard",
                         "CryptoWallet",    "Identity",       "Password",
                         "Document",        "ApiCredentials", "BankAccount",
                         "Database",        "DriverLicense",  "Email",
                         "MedicalRecord",   "Membership",     "OutdoorLicense",
                         "Passport",        "Rewards",        "Router",
                         "Server",          "SshKey",         "SocialSecurityNumber",
                         "SoftwareLicense", "Person",         "Unsupported"};
  // The bound repeats the length of the table, so the two must change together.
  for (int i = 0; i < 24; ++i) {
    const auto category = static_cast<ItemCategory>(i);
    EXPECT_EQ(Write(category, item_category::write_item_category),
              std::string("\"") + names[i] + "\"");
  }
}

TEST(WebsiteTest, AutofillBehaviourNeverRefuses) {
  struct Case {
    std::string behaviour;
    AutofillBehavior expected;
  };
  // Wrong types, wrong case and an object with two names all give AnywhereOnWebsite instead of
  // failing the website. The object form works only with a single known name and null, as
  // {"ExactDomain":null} shows.
  const Case cases[] = {
      {"null", AutofillBehavior::AnywhereOnWebsite},
      {R"("never")", AutofillBehavior::AnywhereOnWebsite},
      {"2", AutofillBehavior::AnywhereOnWebsite},
      {"{}", AutofillBehavior::AnywhereOnWebsite},
      {"[]", AutofillBehavior::AnywhereOnWebsite},
      {"true", AutofillBehavior::AnywhereOnWebsite},
      {R"({"Never":1})", AutofillBehavior::AnywhereOnWebsite},
      {R"({"Never":null,"ExactDomain":null})", AutofillBehavior::AnywhereOnWebsite},
      {R"("Never")", AutofillBehavior::Never},
      {R"("ExactDomain")", AutofillBehavior::ExactDomain},
      {R"("AnywhereOnWebsite")", AutofillBehavior::AnywhereOnWebsite},
      {R"({"ExactDomain":null})", AutofillBehavior::ExactDomain},
  };
  for (const auto& c : cases) {
    // The behaviour is spliced in as raw JSON, which is why the string cases carry their own
    // quotes.
    const std::string input =
        R"({"url":"https://a.example","label":"l","autofillBehavior":)" + c.behaviour + "}";
    auto website = ReadFromTree(input, item_website::read_website);
    ASSERT_TRUE(website.has_value()) << input;
    EXPECT_EQ(website->autofill_behavior, c.expected) << input;
  }
}

TEST(WebsiteTest, FormsAndRefusals) {
  struct Case {
    std::string input;
    bool accepted;
  };
  // The behaviour may hold a bad value but may not be absent. An array must have exactly three
  // elements in the order url, label, behaviour. Unknown keys are skipped, while a repeated known
  // key is refused even when both values are equal.
  const Case cases[] = {
      {R"(["u","l","ExactDomain"])", true},
      {R"({"url":"u","label":"l","autofillBehavior":"Never","extra":[1]})", true},
      {R"({"url":"u","label":"l"})", false},
      {R"({"url":"u","label":null,"autofillBehavior":"Never"})", false},
      {R"(["u","l"])", false},
      {R"(["u","l","Never","x"])", false},
      {R"("u")", false},
      {R"({"url":"u","url":"u","label":"l","autofillBehavior":"Never"})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.input, item_website::read_website) == "ok", c.accepted) << c.input;
  }
  // The quote inside the address shows that the writer escapes text. The input is an array but the
  // output is an object, so the form that was read is not remembered.
  auto website = ReadFromTree(R"(["u\"","l","ExactDomain"])", item_website::read_website);
  ASSERT_TRUE(website.has_value());
  EXPECT_EQ(Write(*website, item_website::write_website),
            R"({"url":"u\"","label":"l","autofillBehavior":"ExactDomain"})");
  website->autofill_behavior = AutofillBehavior::Never;
  EXPECT_EQ(Write(*website, item_website::write_website),
            R"({"url":"u\"","label":"l","autofillBehavior":"Never"})");
}

TEST(ItemSectionTest, FormsAndRefusals) {
  struct Case {
    std::string input;
    bool accepted;
  };
  // The same rules as for websites: any key order, unknown keys skipped, arrays of the exact
  // length only, no null title and no repeated key.
  const Case cases[] = {
      {R"({"id":"i","title":"t"})", true},
      {R"({"title":"t","id":"i","x":null})", true},
      {R"(["i","t"])", true},
      {R"(["i"])", false},
      {R"(["i","t","t"])", false},
      {R"({"id":"i"})", false},
      {R"({"id":"i","title":null})", false},
      {R"({"id":"i","title":"t","id":"j"})", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(c.input, item_section::read_item_section) == "ok", c.accepted) << c.input;
  }
  // The input has its keys in the other order and an unknown "x". The output has id first and no
  // "x", since a section keeps only the members it declares.
  auto section =
      ReadFromTree(R"({"title":"t","id":"i","x":null})", item_section::read_item_section);
  ASSERT_TRUE(section.has_value());
  EXPECT_EQ(Write(*section, item_section::write_item_section), R"({"id":"i","title":"t"})");
}

TEST(OverviewTest, WritesDeclaredMembersInOrder) {
  // Ids as short as "v1" are written as they are, because the writers do not check the form of an
  // id.
  const vault::VaultOverview vault{zq_uuid::Uuid<zq_uuid::Vault>("v1"), "Private"};
  EXPECT_EQ(Write(vault, vault::write_vault_overview), R"({"id":"v1","title":"Private"})");

  item_overview::ItemOverview overview{zq_uuid::Uuid<zq_uuid::Item>("i1"),
                                       "T",
                                       ItemCategory::Login,
                                       zq_uuid::Uuid<zq_uuid::Vault>("v1"),
                                       {}};
  // An item without websites still writes the key, with an empty array.
  EXPECT_EQ(Write(overview, item_overview::write_item_overview),
            R"({"id":"i1","title":"T","category":"Login","vaultId":"v1","websites":[]})");
  // The empty braces give the second website the zero value of the enum, which the expected text
  // below shows to be AnywhereOnWebsite.
  overview.websites = {{"a", "b", AutofillBehavior::Never}, {"c", "d", {}}};
  overview.category = ItemCategory::Unsupported;
  EXPECT_EQ(Write(overview, item_overview::write_item_overview),
            R"({"id":"i1","title":"T","category":"Unsupported","vaultId":"v1","websites":[)"
            R"({"url":"a","label":"b","autofillBehavior":"Never"},)"
            R"({"url":"c","label":"d","autofillBehavior":"AnywhereOnWebsite"}]})");
}

}  // namespace
}  // namespace zq_sdk_core::model
