// Whole items between the public and the stored model.

#include "ffi/zq-sdk-core/item_conversion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/json/read.h"
#include "password-strength/strength.h"
#include "sdk-errors/tests/message_texts.h"

namespace zq_sdk_core::model::item {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;
using item_field::OtpFieldDetails;
using item_website::AutofillBehavior;
using zq_q4_schema::categories::Category;

// The stored items built here carry no vault, so from_internal is handed this id and must put it
// into the public item.
const zq_uuid::Uuid<zq_uuid::Vault> kVault("vvvvvvvvvvvvvvvvvvvvvvvvvv");

// The order of the initializers is id, title, section, type, value, details. Details are left
// empty, so a test that expects some sets them afterwards. No section id means the field stands
// outside the sections, where its id alone decides whether it can be stored.
ItemField field(std::string_view id, std::string title, std::optional<std::string_view> section_id,
                ItemFieldType type, std::string value) {
  return ItemField{
      zq_opaque_types::OpaqueString(id),
      zq_opaque_types::OpaqueString(title),
      section_id ? std::optional(zq_opaque_types::OpaqueString(*section_id)) : std::nullopt,
      type,
      zq_opaque_types::OpaqueString(value),
      std::nullopt};
}

// A stored item of category `code` whose overview and details are read from
// JSON, the way the vault-item layer reads decrypted items.
zq_model_item::Item stored_item(std::string_view code, std::string_view overview,
                                std::string_view details) {
  // One id serves both the metadata and the overview, so the two halves of the stored item agree.
  const zq_uuid::Uuid<zq_uuid::Item> id("iiiiiiiiiiiiiiiiiiiiiiiiii");
  auto overview_json = zq_json::parse(overview);
  auto details_json = zq_json::parse(details);
  // Both texts must be JSON objects, because the lines below dereference them. EXPECT is used
  // since the ASSERT macros need a function that returns void.
  EXPECT_TRUE(overview_json && overview_json->is_object()) << overview;
  EXPECT_TRUE(details_json && details_json->is_object()) << details;
  return zq_model_item::Item{
      .metadata = {.uuid = id, .category = Category::from(code), .version = 7},
      .overview = zq_model_item::ItemOverview::from_raw_parts(id, *overview_json->as_object()),
      .details = zq_model_item::ItemDetails::from_raw_parts(*details_json->as_object())};
}

// The top-level password differs from the value of the password login field, so a test can tell
// which of the two was read. The section fields cover a plain string, a concealed field whose name
// starts with TOTP_, a kind with no public counterpart and a URL.
constexpr std::string_view kLoginDetails = R"({
  "password": "details password",
  "fields": [
    {"value": "me", "id": "u", "name": "user", "type": "T", "designation": "username"},
    {"value": "me@example.com", "id": "e", "name": "email", "type": "E", "designation": "email"},
    {"value": "pw", "id": "p", "name": "pass", "type": "P", "designation": "password"}],
  "sections": [
    {"name": "s1", "title": "First", "fields": [
      {"k": "string", "n": "note", "t": "Note", "v": "hello"},
      {"k": "concealed", "n": "TOTP_x", "t": "Code", "v": "not base32 !"}]},
    {"name": "s2", "title": "Second", "fields": [
      {"k": "email", "n": "mail", "t": "Mail", "v": "a@b.example"},
      {"k": "URL", "n": "site", "t": "Site", "v": "https://c.example"}]}]})";

// The old single url stands beside the URLs list to show that the list wins when both are present.
// The three entries have one match mode each, two lack a label, and one has an unknown key.
constexpr std::string_view kLoginOverview = R"({
  "title": "My login",
  "tags": ["a", "b"],
  "url": "https://legacy.example",
  "URLs": [{"u": "https://a.example", "l": "A", "m": "host", "extra": 1},
           {"u": "https://b.example", "m": "never"},
           {"u": "https://c.example", "m": "other"}]})";

// Conversion loses information on purpose here: the expectations below show what is renamed, moved
// or emptied as well as what is kept.
TEST(ItemConversionTest, StoredLoginItemToPublic) {
  const Item item = from_internal(stored_item("001", kLoginOverview, kLoginDetails), kVault);

  EXPECT_EQ(item.id.text(), "iiiiiiiiiiiiiiiiiiiiiiiiii");
  EXPECT_EQ(item.title, "My login");
  EXPECT_EQ(item.category, ItemCategory::Login);
  EXPECT_EQ(item.vault_id, kVault);
  EXPECT_EQ(item.version, 7u);
  EXPECT_EQ(item.tags, (zq_model_item::Tags{"a", "b"}));
  EXPECT_EQ(item.sections,
            (std::vector<item_section::ItemSection>{{"s1", "First"}, {"s2", "Second"}}));
  // Mode host becomes ExactDomain, never stays Never and other becomes AnywhereOnWebsite. A
  // missing label reads as an empty string, and the legacy url adds no fourth entry.
  EXPECT_EQ(item.websites, (std::vector<item_website::Website>{
                               {"https://a.example", "A", AutofillBehavior::ExactDomain},
                               {"https://b.example", "", AutofillBehavior::Never},
                               {"https://c.example", "", AutofillBehavior::AnywhereOnWebsite}}));
  // A concealed stored field becomes Totp through its TOTP_ name. Its value is not valid base32,
  // so the conversion still succeeds and keeps the raw value, with an error message in the details
  // in place of a code.
  ItemField code = field("TOTP_x", "Code", "s1", ItemFieldType::Totp, "not base32 !");
  code.details = item_field::ItemFieldDetails(
      OtpFieldDetails{std::nullopt, "unable to generate one-time password: SecretNotBase32"});
  // Login fields come first, then the fields of each section in order. A login field takes its
  // designation as both id and title, so "u" and "user" are gone, and the one designated email is
  // left out. The email field of section s2 stays in the list as Unsupported, but without its
  // section and value.
  EXPECT_EQ(item.fields,
            (std::vector<ItemField>{
                field("username", "username", std::nullopt, ItemFieldType::Text, "me"),
                field("password", "password", std::nullopt, ItemFieldType::Concealed, "pw"),
                field("note", "Note", "s1", ItemFieldType::Text, "hello"),
                code,
                field("mail", "Mail", std::nullopt, ItemFieldType::Unsupported, ""),
                field("site", "Site", "s2", ItemFieldType::Url, "https://c.example"),
            }));
}

// For category 005 the password comes from the top of the details, and login fields such as the
// username in the first row are passed over. Empty details still give a password field, with an
// empty value.
TEST(ItemConversionTest, StoredPasswordItemUsesTheDetailsPassword) {
  const struct {
    std::string details;
    std::string password;
  } cases[] = {
      {R"({"password": "secret", "fields": [
          {"value": "me", "id": "u", "name": "u", "type": "T", "designation": "username"}]})",
       "secret"},
      {"{}", ""},
  };
  for (const auto& c : cases) {
    const Item item =
        from_internal(stored_item("005", R"({"url": "https://x"})", c.details), kVault);
    EXPECT_EQ(item.category, ItemCategory::Password);
    EXPECT_EQ(item.fields, (std::vector<ItemField>{field("password", "password", std::nullopt,
                                                         ItemFieldType::Concealed, c.password)}));
    // With no URLs list, the single url is turned into one website with an empty label and the
    // widest autofill setting.
    EXPECT_EQ(item.websites, (std::vector<item_website::Website>{
                                 {"https://x", "", AutofillBehavior::AnywhereOnWebsite}}));
  }
}

// The same login fixture is reused under other categories, so anything missing from the result is
// due to the category alone.
TEST(ItemConversionTest, OtherCategoriesHaveNoLoginFieldsOrWebsites) {
  for (const char* code : {"003", "912", "116", "custom"}) {
    const Item item = from_internal(stored_item(code, kLoginOverview, kLoginDetails), kVault);
    EXPECT_TRUE(item.websites.empty()) << code;
    // Two fields from each of the two sections remain. The size is asserted first because the next
    // line indexes the list.
    ASSERT_EQ(item.fields.size(), 4u) << code;
    EXPECT_EQ(item.fields[0].id, "note") << code;
  }
  EXPECT_EQ(from_internal(stored_item("003", "{}", "{}"), kVault).category,
            ItemCategory::SecureNote);
  // Distinct codes, known or made up, meet in the one value Unsupported, so the public item no
  // longer tells which code was stored.
  for (const char* code : {"912", "116", "custom"}) {
    EXPECT_EQ(from_internal(stored_item(code, "{}", "{}"), kVault).category,
              ItemCategory::Unsupported)
        << code;
  }
}

// A fresh copy for each caller, which the tests then change freely. It is built with corner cases
// for storing: fields of s1 and login fields are interleaved, otp1 lacks the TOTP_ prefix, s3 has
// no fields, and "lost" names a section that isn't declared.
Item public_login_item() {
  Item item;
  item.id = zq_uuid::Uuid<zq_uuid::Item>("iiiiiiiiiiiiiiiiiiiiiiiiii");
  item.title = "Title";
  item.category = ItemCategory::Login;
  item.vault_id = kVault;
  item.fields = {
      field("username", "username", std::nullopt, ItemFieldType::Text, "me"),
      field("n", "Note", "s1", ItemFieldType::Text, "hello"),
      field("password", "password", std::nullopt, ItemFieldType::Concealed, "tr0ub4dor&3"),
      field("otp1", "Code", "s2", ItemFieldType::Totp, "JBSWY3DPEHPK3PXP"),
      field("c", "Card", "s1", ItemFieldType::CreditCardType, "visa"),
      field("lost", "Lost", "nowhere", ItemFieldType::Text, "dropped"),
  };
  item.sections = {{"s1", "One"}, {"s2", "Two"}, {"s3", "Empty"}};
  item.tags = {"t"};
  item.websites = {{"https://a.example", "A", AutofillBehavior::ExactDomain},
                   {"https://b.example", "", AutofillBehavior::AnywhereOnWebsite}};
  item.version = 3;
  return item;
}

// Asks the strength library for the expected score, so the tests check that the right password is
// scored and the result stored, not the score itself. The result is empty when the library gives
// no score, as it does for an empty password.
std::optional<std::uint8_t> expected_strength(std::string_view password) {
  auto score = zq_zxcvbn::strength_for_password(password);
  if (!score) return std::nullopt;
  return static_cast<std::uint8_t>(*score);
}

// Follows the public item into its three stored parts: metadata, overview and details.
TEST(ItemConversionTest, PublicLoginItemToStored) {
  auto converted = to_internal(public_login_item());
  ASSERT_TRUE(converted.has_value()) << converted.error().to_string();
  const zq_model_item::Item& stored = *converted;

  EXPECT_EQ(stored.metadata.uuid.text(), "iiiiiiiiiiiiiiiiiiiiiiiiii");
  EXPECT_EQ(stored.metadata.category.code(), "001");
  EXPECT_EQ(stored.metadata.version, 3);
  // The public item has no timestamps, state or favorite flag, so the stored ones must come out as
  // fixed defaults.
  EXPECT_EQ(stored.metadata.created_at, 0);
  EXPECT_EQ(stored.metadata.updated_at, 0);
  EXPECT_EQ(stored.metadata.state, zq_q4_schema::item::ItemState::Active);
  EXPECT_FALSE(stored.metadata.favorite);

  EXPECT_EQ(stored.overview.title(), "Title");
  EXPECT_EQ(stored.overview.tags(), (zq_model_item::Tags{"t"}));
  ASSERT_EQ(stored.overview.urls().size(), 2u);
  EXPECT_EQ(stored.overview.urls()[0].url(), "https://a.example");
  EXPECT_EQ(stored.overview.urls()[0].label(), "A");
  EXPECT_EQ(stored.overview.urls()[0].mode(), zq_model_item::ItemUrlMode::Host);
  EXPECT_EQ(stored.overview.urls()[1].mode(), zq_model_item::ItemUrlMode::Default);
  // Websites are written to the list alone; the old single url that from_internal can fall back on
  // stays empty.
  EXPECT_TRUE(stored.overview.url().empty());
  EXPECT_EQ(stored.overview.ps(), expected_strength("tr0ub4dor&3"));
  // Needed beside the comparison above, which would also pass if both sides were empty.
  EXPECT_TRUE(stored.overview.ps().has_value());
  EXPECT_EQ(stored.overview.pbe(), 0.0f);
  EXPECT_EQ(stored.overview.pgrng(), false);
  EXPECT_FALSE(stored.overview.icon().has_value());
  EXPECT_FALSE(stored.overview.passkey().has_value());

  // The two fields with no section are picked out of the mixed public list, by their ids, and keep
  // their order. The public type plays no part in the stored type codes T and P being told apart
  // here.
  ASSERT_EQ(stored.details.login_fields().size(), 2u);
  const zq_model_item::LoginField& username = stored.details.login_fields()[0];
  EXPECT_EQ(username.value(), "me");
  EXPECT_EQ(username.designation(), "username");
  EXPECT_EQ(username.type(), "T");
  const zq_model_item::LoginField& password = stored.details.login_fields()[1];
  EXPECT_EQ(password.value(), "tr0ub4dor&3");
  EXPECT_EQ(password.designation(), "password");
  EXPECT_EQ(password.type(), "P");
  // A login keeps its password in the login field above. The top-level password is used for
  // password items, as the PasswordStrength test shows.
  EXPECT_FALSE(stored.details.password().has_value());
  EXPECT_FALSE(stored.details.notes_plain().has_value());
  EXPECT_TRUE(stored.details.password_history().empty());
  EXPECT_FALSE(stored.details.html_form().has_value());
  EXPECT_FALSE(stored.details.passkey().has_value());
  EXPECT_FALSE(stored.details.document_attributes().has_value());

  // Sections are stored in declared order, empty ones included. The "lost" field appears in none
  // of them: a field whose section id matches nothing is dropped and the conversion still
  // succeeds, whereas a field with no section id can make it fail.
  ASSERT_EQ(stored.details.sections().size(), 3u);
  const auto& one = stored.details.sections()[0];
  EXPECT_EQ(one.name(), "s1");
  EXPECT_EQ(one.title(), "One");
  ASSERT_EQ(one.fields().size(), 2u);
  EXPECT_EQ(one.fields()[0].id(), "n");
  EXPECT_EQ(one.fields()[0].kind(), zq_model_item::SectionFieldValue::Kind::String);
  EXPECT_EQ(one.fields()[1].id(), "c");
  EXPECT_EQ(one.fields()[1].kind(), zq_model_item::SectionFieldValue::Kind::CreditCardType);
  const auto& two = stored.details.sections()[1];
  ASSERT_EQ(two.fields().size(), 1u);
  // Storing puts TOTP_ before the id, turning otp1 into TOTP_otp1. That is the prefix the reading
  // side goes by in the first test, so both directions must use the same one.
  EXPECT_EQ(two.fields()[0].id(), "TOTP_otp1");
  EXPECT_EQ(two.fields()[0].kind(), zq_model_item::SectionFieldValue::Kind::Totp);
  EXPECT_TRUE(stored.details.sections()[2].fields().empty());
}

// Separates a missing password from an empty one. Without a password field the strength and both
// generator values stay unset; with an empty password only the strength is unset, while pbe is 0
// and pgrng is false.
TEST(ItemConversionTest, PasswordStrength) {
  const struct {
    std::string name;
    ItemCategory category;
    std::optional<std::string> password;  // none: no password field
  } cases[] = {
      {"login password", ItemCategory::Login, "correct horse battery staple"},
      {"password item", ItemCategory::Password, "hunter2"},
      {"empty password", ItemCategory::Login, ""},
      {"empty password item", ItemCategory::Password, ""},
      {"no password", ItemCategory::Login, std::nullopt},
  };
  for (const auto& c : cases) {
    Item item = public_login_item();
    item.category = c.category;
    // The field list is emptied so that the one added below is the sole source of a password.
    item.fields.clear();
    if (c.password) {
      item.fields.push_back(
          field("password", "password", std::nullopt, ItemFieldType::Concealed, *c.password));
    }
    auto stored = to_internal(item);
    ASSERT_TRUE(stored.has_value()) << c.name;
    // These values must be absent, not zero or false, when there was no password to describe.
    if (!c.password) {
      EXPECT_EQ(stored->overview.ps(), std::nullopt) << c.name;
      EXPECT_EQ(stored->overview.pbe(), std::nullopt) << c.name;
      EXPECT_EQ(stored->overview.pgrng(), std::nullopt) << c.name;
      continue;
    }
    EXPECT_EQ(stored->overview.ps(), expected_strength(*c.password)) << c.name;
    // A score exists exactly when the password has at least one character.
    EXPECT_EQ(stored->overview.ps().has_value(), !c.password->empty()) << c.name;
    EXPECT_EQ(stored->overview.pbe(), 0.0f) << c.name;
    EXPECT_EQ(stored->overview.pgrng(), false) << c.name;
    if (c.category == ItemCategory::Password) {
      // The row with an empty password expects a present but empty string here, not an absent one.
      EXPECT_EQ(stored->details.password(), *c.password) << c.name;
      EXPECT_TRUE(stored->details.login_fields().empty()) << c.name;
    }
  }
}

// A field without a section is storable just when its exact id is a login designation that the
// category allows: username and password for a login, password alone for a password item. The
// comparison is case-sensitive, so "Password" fails. Type and title have no say, since every row
// passes Text and "t".
TEST(ItemConversionTest, FieldsOutsideSections) {
  const struct {
    ItemCategory category;
    std::string id;
    bool stored;
  } cases[] = {
      {ItemCategory::Login, "username", true},       {ItemCategory::Login, "password", true},
      {ItemCategory::Password, "password", true},    {ItemCategory::Login, "email", false},
      {ItemCategory::Login, "Password", false},      {ItemCategory::Password, "username", false},
      {ItemCategory::SecureNote, "password", false}, {ItemCategory::Unsupported, "username", false},
  };
  for (const auto& c : cases) {
    Item item = public_login_item();
    item.category = c.category;
    item.fields = {field(c.id, "t", std::nullopt, ItemFieldType::Text, "v")};
    auto stored = to_internal(item);
    // The outcome is asserted before error() is read, which needs a failed result.
    ASSERT_EQ(stored.has_value(), c.stored) << c.id;
    if (!c.stored) {
      EXPECT_EQ(
          stored.error().to_string(),
          std::string(kInternalPrefix) + "field with no designation isn't part of any section");
    }
  }
}

TEST(ItemConversionTest, UnsupportedCategoryIsStoredAsCustomCode) {
  Item item = public_login_item();
  item.category = ItemCategory::Unsupported;
  // The username and password fields must go, because outside a section this category would refuse
  // them and the test would fail for another reason.
  item.fields.clear();
  auto stored = to_internal(item);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->metadata.category, Category::custom("unsupported"));
}

// Storing and reading back must give an equal item, including the version, the empty section s3
// and the order of the lists. The vault has to be supplied again on the way back.
TEST(ItemConversionTest, PublicItemSurvivesTheStoredForm) {
  Item item = public_login_item();
  // Fields in the order the stored form gives them back: login fields, then
  // each section's fields; one-time-password ids already prefixed.
  item.fields = {
      field("username", "username", std::nullopt, ItemFieldType::Text, "me"),
      field("password", "password", std::nullopt, ItemFieldType::Concealed, "pw"),
      field("n", "Note", "s1", ItemFieldType::Text, "hello"),
      field("c", "Card", "s1", ItemFieldType::CreditCardType, "visa"),
      field("p", "Phone", "s2", ItemFieldType::Phone, "+1"),
      field("u", "Url", "s2", ItemFieldType::Url, "https://u"),
      field("k", "Key", "s2", ItemFieldType::Concealed, "k"),
  };
  // Adds the one autofill setting the shared item lacks, so each of the three makes the trip.
  item.websites.push_back({"https://n.example", "N", AutofillBehavior::Never});
  auto stored = to_internal(item);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(from_internal(*stored, kVault), item);

  // Repeats the trip as a password item, whose password travels through the top of the details.
  // The first field, the username, is erased because this category refuses it without a section.
  item.category = ItemCategory::Password;
  item.fields.erase(item.fields.begin());
  stored = to_internal(item);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(from_internal(*stored, kVault), item);
}

// Creating an item fills what the params can't supply: a new id and version 0. Optional lists left
// unset become empty lists.
TEST(ItemConversionTest, NewItemFromCreateParams) {
  ItemCreateParams params;
  params.category = ItemCategory::Server;
  params.vault_id = kVault;
  params.title = "Server";
  auto item = try_from(params);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->id.text().size(), 26u);
  // An id is 26 characters from the lowercase base32 alphabet; npos means that no other character
  // was found.
  EXPECT_EQ(item->id.text().find_first_not_of("abcdefghijklmnopqrstuvwxyz234567"),
            std::string::npos);
  EXPECT_EQ(item->title, "Server");
  EXPECT_EQ(item->category, ItemCategory::Server);
  EXPECT_EQ(item->vault_id, kVault);
  EXPECT_TRUE(item->fields.empty());
  EXPECT_TRUE(item->sections.empty());
  EXPECT_TRUE(item->tags.empty());
  EXPECT_TRUE(item->websites.empty());
  EXPECT_EQ(item->version, 0u);
  // A second call with the same params must draw a different id.
  EXPECT_NE(try_from(params)->id, item->id);

  // Once set, the optional lists must arrive unchanged. The dereferences below rely on these four
  // assignments.
  params.fields = {field("f", "F", "s", ItemFieldType::Text, "v")};
  params.sections = {{{"s", "S"}}};
  params.tags = {{"t"}};
  params.websites = {{{"https://a", "", AutofillBehavior::Never}}};
  item = try_from(params);
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->fields, *params.fields);
  EXPECT_EQ(item->sections, *params.sections);
  EXPECT_EQ(item->tags, *params.tags);
  EXPECT_EQ(item->websites, *params.websites);
}

// The submitted item comes first and the current one second. Title, version and fields may differ
// freely; changing the category alone turns the same call into a failure.
TEST(ItemConversionTest, OnlyTheCategoryMayNotChange) {
  const Item converted = public_login_item();
  Item submitted = converted;
  submitted.title = "Other";
  submitted.version = 1;
  submitted.fields.clear();
  EXPECT_TRUE(validate_item_changes(submitted, converted).has_value());
  submitted.category = ItemCategory::Password;
  auto changed = validate_item_changes(submitted, converted);
  ASSERT_FALSE(changed.has_value());
  // Comparing the whole list also checks that there is exactly one message.
  EXPECT_EQ(zq_sdk_errors::testing::message_texts(changed.error()),
            std::vector<std::string>{"can't update the item's category"});
}

}  // namespace
}  // namespace zq_sdk_core::model::item
