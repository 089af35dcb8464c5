// Conversions of categories, fields, websites and overviews between the
// public and the stored item model.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/zq-sdk-core/category_conversion.h"
#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/overview_conversion.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "foundation/clock/clock.h"
#include "zq-totp/totp.h"

namespace zq_sdk_core::model {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;
using item_field::OtpFieldDetails;
using item_website::AutofillBehavior;
using item_website::Website;
using zq_model_item::LoginField;
using zq_model_item::SectionField;
using zq_model_item::SectionFieldValue;
using zq_q4_schema::categories::Category;
using Kind = SectionFieldValue::Kind;

// Walks the table in both directions: the public category must give the listed code, and parsing
// that code must give the same public category again. A category whose two mappings disagree would
// change its kind after one read and write.
TEST(CategoryConversionTest, EveryPublicCategoryMapsToItsCodeAndBack) {
  const std::vector<std::pair<ItemCategory, std::string>> table = {
      {ItemCategory::Login, "001"},
      {ItemCategory::SecureNote, "003"},
      {ItemCategory::CreditCard, "002"},
      {ItemCategory::CryptoWallet, "115"},
      {ItemCategory::Identity, "004"},
      {ItemCategory::Password, "005"},
      {ItemCategory::Document, "006"},
      {ItemCategory::ApiCredentials, "112"},
      {ItemCategory::BankAccount, "101"},
      {ItemCategory::Database, "102"},
      {ItemCategory::DriverLicense, "103"},
      {ItemCategory::Email, "111"},
      {ItemCategory::MedicalRecord, "113"},
      {ItemCategory::Membership, "105"},
      {ItemCategory::OutdoorLicense, "104"},
      {ItemCategory::Passport, "106"},
      {ItemCategory::Rewards, "107"},
      {ItemCategory::Router, "109"},
      {ItemCategory::Server, "110"},
      {ItemCategory::SshKey, "114"},
      {ItemCategory::SocialSecurityNumber, "108"},
      {ItemCategory::SoftwareLicense, "100"},
      {ItemCategory::Person, "910"},
  };
  for (const auto& [category, code] : table) {
    const Category stored = item_category::stored_category_from(category);
    // The code text alone would not prove the mapping, since a Custom category can be built around
    // a built-in code such as "001".
    EXPECT_NE(stored.kind(), Category::Kind::Custom) << code;
    EXPECT_EQ(stored.code(), code);
    EXPECT_EQ(item_category::item_category_from(Category::from(code)), category) << code;
  }
}

// Unsupported has no numeric code of its own, so it goes out as a Custom category. The next test
// shows that the text "unsupported" reads back as Unsupported, which closes the round trip.
TEST(CategoryConversionTest, UnsupportedIsStoredAsCustomCode) {
  const Category stored = item_category::stored_category_from(ItemCategory::Unsupported);
  EXPECT_EQ(stored.kind(), Category::Kind::Custom);
  EXPECT_EQ(stored.code(), "unsupported");
}

// Codes are matched as exact text, not as numbers or names: "01" and "0010" are not taken for
// "001", and the name "Login" is no code either. Unknown and empty codes end as Unsupported and
// raise no error.
TEST(CategoryConversionTest, CodesWithoutPublicNameReadAsUnsupported) {
  for (const char* code :
       {"0$$", "116", "099", "900", "909", "912", "unsupported", "", "01", "Login", "0010"}) {
    EXPECT_EQ(item_category::item_category_from(Category::from(code)), ItemCategory::Unsupported)
        << code;
  }
  // The kind decides before the text does: a Custom category holding the login code "001" still
  // reads as Unsupported.
  EXPECT_EQ(item_category::item_category_from(Category::custom("001")), ItemCategory::Unsupported);
}

// One stored value and what the public side should show for it. When type is empty, text is not
// compared, because an Unsupported field has an empty value.
struct StoredFieldCase {
  std::string name;
  SectionFieldValue value;
  std::optional<ItemFieldType> type;  // none: Unsupported
  std::string text;                   // the public value of a supported kind
};

// Runs one stored value of each listed kind through the conversion and compares the whole public
// field, so a value or section id that leaks into an Unsupported field also fails the test.
TEST(FieldConversionTest, StoredSectionFieldsByKind) {
  const std::vector<StoredFieldCase> cases = {
      {"address", SectionFieldValue::Address{zq_model_item::AddressValue{"s", "", "", "", ""}},
       std::nullopt, ""},
      {"concealed", SectionFieldValue::Concealed{"secret"}, ItemFieldType::Concealed, "secret"},
      {"credit card number", SectionFieldValue::CreditCardNumber{"4111"}, std::nullopt, ""},
      {"credit card type", SectionFieldValue::CreditCardType{"visa"}, ItemFieldType::CreditCardType,
       "visa"},
      {"date", SectionFieldValue::Date{1700000000}, std::nullopt, ""},
      {"email", SectionFieldValue::Email{"a@b.example", std::nullopt}, std::nullopt, ""},
      {"gender", SectionFieldValue::Gender{"female"}, ItemFieldType::Text, "female"},
      {"menu", SectionFieldValue::Menu{"choice"}, std::nullopt, ""},
      {"month-year", SectionFieldValue::MonthYear{202612}, std::nullopt, ""},
      {"phone", SectionFieldValue::Phone{"+1 555"}, ItemFieldType::Phone, "+1 555"},
      {"reference", SectionFieldValue::Reference{zq_uuid::Uuid<zq_uuid::Item>("other")},
       std::nullopt, ""},
      {"string", SectionFieldValue::String{"text"}, ItemFieldType::Text, "text"},
      {"formatted text", SectionFieldValue::FormattedText{{"c", {}, "", ""}}, std::nullopt, ""},
      {"url", SectionFieldValue::Url{"https://a.example"}, ItemFieldType::Url, "https://a.example"},
      {"file", SectionFieldValue::File{std::nullopt}, std::nullopt, ""},
      {"sso login", SectionFieldValue::SsoLogin{std::nullopt}, std::nullopt, ""},
      {"ssh key", SectionFieldValue::SshKey{"key", std::nullopt}, std::nullopt, ""},
      {"unknown", SectionFieldValue::Unknown{}, std::nullopt, ""},
  };
  for (const StoredFieldCase& c : cases) {
    // A card number is stored as a string whose id reads as one.
    const std::string_view id = c.value.kind() == Kind::CreditCardNumber ? "ccnumber" : "f1";
    const SectionField stored = SectionField::new_(id, "Field One", c.value);
    const ItemField field = item_field::from_internal_section_field(stored, "sec");
    // public_field_type answers from the kind alone and has to agree with what the full conversion
    // just produced.
    EXPECT_EQ(item_field::public_field_type(c.value.kind()), c.type) << c.name;
    if (c.type) {
      // A supported kind keeps its id, title, section and text, and has no details; only
      // one-time-password fields, tested further down, carry those.
      EXPECT_EQ(field, (ItemField{zq_opaque_types::OpaqueString(id), "Field One", "sec", *c.type,
                                  zq_opaque_types::OpaqueString(c.text), std::nullopt}))
          << c.name;
    } else {
      // An unsupported kind keeps just its id and title. The section id "sec" passed in above is
      // dropped and the value is empty, so a caller sees that the field exists but not what it
      // holds.
      EXPECT_EQ(field, (ItemField{zq_opaque_types::OpaqueString(id), "Field One", std::nullopt,
                                  ItemFieldType::Unsupported, "", std::nullopt}))
          << c.name;
    }
  }
}

// Checked by kind alone, since the table of stored values above has no entry for this kind.
TEST(FieldConversionTest, ManagedApplicationHasNoPublicType) {
  EXPECT_EQ(item_field::public_field_type(Kind::ManagedApplication), std::nullopt);
}

// The conversion reads the clock itself, so the expected code can't be fixed in advance. The test
// takes the time on both sides of the call and works out a code for each.
TEST(FieldConversionTest, OneTimePasswordFieldCarriesTheCurrentCode) {
  const std::string secret = "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV";
  const std::uint64_t before = zq_now::now_in_seconds();
  const ItemField field = item_field::from_internal_section_field(
      SectionField::new_("TOTP_a", "One-time code",
                         SectionFieldValue::Totp{zq_opaque_types::OpaqueString(secret)}),
      "sec");
  const std::uint64_t after = zq_now::now_in_seconds();

  EXPECT_EQ(field.field_type, ItemFieldType::Totp);
  // The value stays the full stored secret; the generated code is found only in the details.
  EXPECT_EQ(field.value, secret);
  EXPECT_EQ(field.section_id, "sec");
  ASSERT_TRUE(field.details.has_value());
  const OtpFieldDetails& details = std::get<OtpFieldDetails>(*field.details);
  EXPECT_EQ(details.error_message, std::nullopt);
  ASSERT_TRUE(details.code.has_value());
  const std::string code_before = zq_totp::generate_totp(secret, before)->code;
  const std::string code_after = zq_totp::generate_totp(secret, after)->code;
  // Either code is accepted because a time step may end between the two clock readings. With the
  // usual 30-second step, a reading of 59 falls in step 1 and a reading of 60 in step 2, which
  // gives two different codes.
  EXPECT_TRUE(*details.code == code_before || *details.code == code_after) << details.code->view();
}

// A secret that yields no code does not fail the conversion. The field keeps its raw value, and
// its details hold an error message in place of the code.
TEST(FieldConversionTest, OneTimePasswordFieldWithBadSecretCarriesTheReason) {
  const struct {
    std::string secret;
    std::string reason;
  } cases[] = {
      {"not base32 !", "SecretNotBase32"},
      {"otpauth://totp/x?issuer=a", "NoSecret"},
      {"otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV", "InvalidUriHost"},
  };
  for (const auto& c : cases) {
    const ItemField field = item_field::from_internal_section_field(
        SectionField::new_("TOTP_a", "otp",
                           SectionFieldValue::Totp{zq_opaque_types::OpaqueString(c.secret)}),
        "sec");
    EXPECT_EQ(field.value, c.secret);
    // The message is a fixed prefix plus the name of the reason: "not base32 !" gives "unable to
    // generate one-time password: SecretNotBase32". Code and message exclude each other here, so
    // the code must be empty.
    EXPECT_EQ(field.details,
              item_field::ItemFieldDetails(OtpFieldDetails{
                  std::nullopt, "unable to generate one-time password: " + c.reason}))
        << c.secret;
  }
}

// Covers the way back, from public field type to stored kind. An Unsupported field becomes Unknown
// with empty text even though the input value is "v", so writing such a field back does not
// preserve its content.
TEST(FieldConversionTest, PublicFieldsToStoredKinds) {
  const struct {
    ItemFieldType type;
    Kind kind;
    std::string stored_text;
  } cases[] = {
      {ItemFieldType::Text, Kind::String, "v"},
      {ItemFieldType::Concealed, Kind::Concealed, "v"},
      {ItemFieldType::CreditCardType, Kind::CreditCardType, "v"},
      {ItemFieldType::Phone, Kind::Phone, "v"},
      {ItemFieldType::Url, Kind::Url, "v"},
      {ItemFieldType::Totp, Kind::Totp, "v"},
      {ItemFieldType::Unsupported, Kind::Unknown, ""},
  };
  for (const auto& c : cases) {
    const SectionField stored = item_field::to_internal_section_field(
        ItemField{"id", "Title", "sec", c.type, "v", std::nullopt});
    EXPECT_EQ(stored.kind(), c.kind) << item_field::name(c.type);
    EXPECT_EQ(stored.value().to_string().view(), c.stored_text) << item_field::name(c.type);
    // Only the one-time-password type changes the id: "id" becomes "TOTP_id", while the other
    // types store it as given.
    EXPECT_EQ(stored.id(), c.type == ItemFieldType::Totp ? "TOTP_id" : "id");
    EXPECT_EQ(stored.title(), "Title");
  }
}

// The round trip is not symmetric: a stored Gender reads as Text, and Text is written as String,
// so the original kind is lost after one read and write.
TEST(FieldConversionTest, GenderReadsAsTextAndIsStoredAsString) {
  const ItemField field = item_field::from_internal_section_field(
      SectionField::new_("g", "Gender", SectionFieldValue::Gender{"x"}), "s");
  EXPECT_EQ(item_field::to_internal_section_field(field).kind(), Kind::String);
}

TEST(FieldConversionTest, OneTimePasswordIdsReadBackAsOneTimePasswordFields) {
  // An id that already reads as one-time-password (it begins "TOTP") is
  // kept, so an existing field keeps its id; any other gets "TOTP_" so the
  // stored field reads back as one-time-password.
  const std::pair<std::string, std::string> cases[] = {
      {"otp1", "TOTP_otp1"},   {"totp_a", "TOTP_totp_a"},
      {"TOTP_x", "TOTP_x"},    {"ToTp_y", "TOTP_ToTp_y"},
      {"TOTP", "TOTP"},        {"TOTPabc", "TOTPabc"},
      {"", "TOTP_"},           {"TOTP-a", "TOTP-a"},
      {"totp_", "TOTP_totp_"},
  };
  // The prefix test is case-sensitive and looks at no more than the four letters. "TOTPabc" and
  // "TOTP-a" are kept without an underscore, "totp_a" and "ToTp_y" get the prefix in front, and an
  // empty id becomes just "TOTP_".
  for (const auto& [id, stored_id] : cases) {
    const SectionField stored = item_field::to_internal_section_field(ItemField{
        zq_opaque_types::OpaqueString(id), "t", "s", ItemFieldType::Totp, "v", std::nullopt});
    EXPECT_EQ(stored.id(), stored_id) << id;
    // This is the property the prefix exists for: whatever id came in, the stored one is
    // recognised as a one-time-password id.
    EXPECT_TRUE(zq_model_item::is_totp_field_id(stored.id())) << id;
  }
  // The prefix depends on the field type and not on the look of the id, so "otp1" on a Concealed
  // field is stored unchanged.
  EXPECT_EQ(item_field::to_internal_section_field(
                ItemField{"otp1", "t", "s", ItemFieldType::Concealed, "v", std::nullopt})
                .id(),
            "otp1");
}

// The designation alone selects the result. For "username" and "password" it replaces the field's
// own id and name, "fid" and "fname". Anything else, including a missing designation or the
// capitalised "Username", keeps them but turns Unsupported and loses the value "val".
TEST(FieldConversionTest, LoginFieldsByDesignation) {
  auto login_field = [](std::optional<std::string> designation) {
    return LoginField::new_("val", "fid", "fname", "T", designation);
  };
  const struct {
    std::optional<std::string> designation;
    ItemField expected;
  } cases[] = {
      {"username",
       {"username", "username", std::nullopt, ItemFieldType::Text, "val", std::nullopt}},
      {"password",
       {"password", "password", std::nullopt, ItemFieldType::Concealed, "val", std::nullopt}},
      {"email", {"fid", "fname", std::nullopt, ItemFieldType::Unsupported, "", std::nullopt}},
      {"Username", {"fid", "fname", std::nullopt, ItemFieldType::Unsupported, "", std::nullopt}},
      {std::nullopt, {"fid", "fname", std::nullopt, ItemFieldType::Unsupported, "", std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_field::from_login_field(login_field(c.designation)), c.expected)
        << c.designation.value_or("(none)");
  }
}

TEST(FieldConversionTest, PasswordStringAndUnsupportedFields) {
  EXPECT_EQ(item_field::from_password_string("pw"),
            (ItemField{"password", "password", std::nullopt, ItemFieldType::Concealed, "pw",
                       std::nullopt}));
  EXPECT_EQ(item_field::new_unsupported("i", "t"),
            (ItemField{"i", "t", std::nullopt, ItemFieldType::Unsupported, "", std::nullopt}));
}

// Only the value of the public field is carried over. Its id "any", its title and its type are
// replaced by the fixed ones of a username or password login field, so both calls can start from
// the same input.
TEST(FieldConversionTest, UsernameAndPasswordLoginFields) {
  const ItemField field{"any", "Any", std::nullopt, ItemFieldType::Text, "value", std::nullopt};
  const LoginField username = item_field::to_username_login_field(field);
  EXPECT_EQ(username.value(), "value");
  EXPECT_EQ(username.id(), "username");
  EXPECT_EQ(username.name(), "username");
  EXPECT_EQ(username.type(), "T");
  EXPECT_EQ(username.designation(), "username");
  // The five entries are the value, id, name, type and designation checked above.
  EXPECT_EQ(username.json().size(), 5u);  // nothing kept from elsewhere
  const LoginField password = item_field::to_password_login_field(field);
  EXPECT_EQ(password.value(), "value");
  EXPECT_EQ(password.id(), "password");
  EXPECT_EQ(password.name(), "password");
  EXPECT_EQ(password.type(), "P");
  EXPECT_EQ(password.designation(), "password");
}

// Goes from stored mode to public behavior and back again, so each pair is tested in both
// directions with one table.
TEST(WebsiteConversionTest, ModesBothWays) {
  const struct {
    zq_model_item::ItemUrlMode mode;
    AutofillBehavior behavior;
  } cases[] = {
      {zq_model_item::ItemUrlMode::Default, AutofillBehavior::AnywhereOnWebsite},
      {zq_model_item::ItemUrlMode::Host, AutofillBehavior::ExactDomain},
      {zq_model_item::ItemUrlMode::Never, AutofillBehavior::Never},
  };
  for (const auto& c : cases) {
    const zq_model_item::ItemUrl url =
        zq_model_item::ItemUrl::new_("https://a.example", "L", c.mode);
    EXPECT_EQ(item_website::website_from(url), (Website{"https://a.example", "L", c.behavior}));
    const zq_model_item::ItemUrl stored =
        item_website::to_item_url(item_website::website_from(url));
    EXPECT_EQ(stored.url(), "https://a.example");
    EXPECT_EQ(stored.label(), "L");
    EXPECT_EQ(stored.mode(), c.mode);
    // A rebuilt URL holds three entries: the address, the label and the mode.
    EXPECT_EQ(stored.json().size(), 3u);
  }
}

// Builds a stored overview with a fixed title. Each entry of urls gets the label "l" and mode
// Host, so it should read as ExactDomain, while legacy goes into the separate single-URL field,
// which has neither label nor mode.
zq_model_item::ItemOverview overview_with(std::vector<std::string> urls, std::string legacy) {
  zq_model_item::ItemOverview overview;
  overview.set_title("Title");
  for (std::string& url : urls) {
    overview.mutable_urls().push_back(
        zq_model_item::ItemUrl::new_(url, "l", zq_model_item::ItemUrlMode::Host));
  }
  overview.set_url(std::move(legacy));
  return overview;
}

// The category is checked before the URLs, so a secure note or custom item reports none even when
// it has some. For logins and passwords the list wins over the legacy URL, which is used only when
// the list is empty and then appears with an empty label and AnywhereOnWebsite. An empty legacy
// URL adds no website.
TEST(WebsiteConversionTest, OnlyLoginAndPasswordItemsHaveWebsites) {
  const struct {
    std::string name;
    std::string code;
    zq_model_item::ItemOverview overview;
    std::vector<Website> expected;
  } cases[] = {
      {"login with urls",
       "001",
       overview_with({"https://a", "https://b"}, "https://legacy"),
       {{"https://a", "l", AutofillBehavior::ExactDomain},
        {"https://b", "l", AutofillBehavior::ExactDomain}}},
      {"password with legacy url only",
       "005",
       overview_with({}, "https://legacy"),
       {{"https://legacy", "", AutofillBehavior::AnywhereOnWebsite}}},
      {"login without urls", "001", overview_with({}, ""), {}},
      {"secure note with urls", "003", overview_with({"https://a"}, "https://legacy"), {}},
      {"custom category with urls", "xyz", overview_with({"https://a"}, ""), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(item_website::get_websites(c.overview, Category::from(c.code)), c.expected) << c.name;
  }
}

// The same stored overview is converted under different codes to show that the category comes from
// the code argument. It also decides the websites: "001" keeps the one URL and "003" drops it.
TEST(OverviewConversionTest, ItemOverviewFromStoredOverview) {
  const zq_uuid::Uuid<zq_uuid::Item> id("item");
  const zq_uuid::Uuid<zq_uuid::Vault> vault("vault");
  zq_model_item::ItemOverview stored = overview_with({"https://a"}, "");
  // The public overview has no place for tags, so the comparisons below also show that they don't
  // disturb the conversion.
  stored.set_tags({"dropped"});

  EXPECT_EQ(item_overview::from_stored_overview(stored, id, "001", vault),
            (item_overview::ItemOverview{id,
                                         "Title",
                                         ItemCategory::Login,
                                         vault,
                                         {{"https://a", "l", AutofillBehavior::ExactDomain}}}));
  EXPECT_EQ(item_overview::from_stored_overview(stored, id, "003", vault),
            (item_overview::ItemOverview{id, "Title", ItemCategory::SecureNote, vault, {}}));
  EXPECT_EQ(item_overview::from_stored_overview(stored, id, "912", vault).category,
            ItemCategory::Unsupported);
  // Building an overview directly maps the code in the same way, so an unknown code gives
  // Unsupported here too.
  EXPECT_EQ(item_overview::new_(id, "T", "bogus", vault, {}).category, ItemCategory::Unsupported);
}

// A listing entry written straight from what the listing read is the text
// of the public overview converted from the whole stored overview.
TEST(OverviewConversionTest, ListedOverviewWritesThePublicOverview) {
  // Shapes on which two separate readers could disagree: a list entry that is not an object, a URL
  // without label or mode, an empty list beside a legacy URL, escapes in the title, an entry
  // without an address, and an object with no members at all.
  const std::vector<std::string> overviews = {
      R"({"title":"Web","URLs":[{"u":"https://a","l":"main","m":"host"},5,{"u":"https://b","m":"never"}]})",
      R"({"title":"Legacy","url":"https://legacy","URLs":[]})",
      R"({"title":"q\"uote \u00e9 \n","URLs":[{"l":"no url"}],"tags":["x"]})",
      R"({})",
  };
  // The quote inside the id makes both writers escape it, so a path that copied ids raw would
  // produce different text.
  const zq_uuid::Uuid<zq_uuid::Vault> vault("vault\"id");
  for (const std::string& text : overviews) {
    // Each text is tried with a login, a password, a secure note and two unsupported codes, 4 * 5
    // = 20 runs, because the category decides whether websites are written.
    for (const std::string code : {"001", "005", "003", "912", "bogus"}) {
      SCOPED_TRACE(text + " " + code);
      const zq_uuid::Uuid<zq_uuid::Item> id("item");
      // The reference path: parse the whole object, convert it to a public overview, then write
      // that.
      const auto stored = zq_model_item::ItemOverview::from_raw_parts(
          id, zq_model_item::json::parse_object(text).value());
      std::string expected;
      zq_json::Writer expected_writer(expected);
      item_overview::write_item_overview(
          expected_writer, item_overview::from_stored_overview(stored, id, code, vault));

      // The direct path: read just what a listing needs and write it without building the public
      // overview. The two texts must match byte for byte, member order and escaping included.
      zq_model_item::ListedOverview listed;
      ASSERT_TRUE(listed.read(text, id.text()));
      std::string written;
      zq_json::Writer writer(written);
      item_overview::write_listed_overview(
          writer,
          zq_decrypted_item_api::ListedItemOverview{
              .uuid = id.text(), .template_uuid = code, .overview = listed},
          vault.text());
      EXPECT_EQ(written, expected);
    }
  }
}

// A missing uuid is reported before a missing name, so the last row, with both absent, expects the
// uuid message. An empty name counts as present: "" is accepted, and only an absent one fails.
TEST(OverviewConversionTest, VaultOverviewNeedsIdThenName) {
  using zq_model_vault::attributes::VaultAttributes;
  const zq_uuid::Uuid<zq_uuid::Vault> id("vault");
  const struct {
    std::optional<zq_uuid::Uuid<zq_uuid::Vault>> uuid;
    std::optional<std::string> name;
    std::string outcome;
  } cases[] = {
      {id, "Private", "ok"},
      {id, "", "ok"},
      {std::nullopt, "Private", "the vault uuid is not present"},
      {id, std::nullopt, "the vault name is not present"},
      {std::nullopt, std::nullopt, "the vault uuid is not present"},
  };
  for (const auto& c : cases) {
    VaultAttributes attributes;
    attributes.uuid = c.uuid;
    attributes.name = c.name;
    // Set on each row to show that a description neither reaches the public overview nor affects
    // the outcome.
    attributes.desc = "dropped";
    auto overview = vault::try_from(attributes);
    if (c.outcome == "ok") {
      ASSERT_TRUE(overview.has_value());
      EXPECT_EQ(*overview, (vault::VaultOverview{id, *c.name}));
      // The checks after this point read the error, which exists only on the failing rows.
      continue;
    }
    ASSERT_FALSE(overview.has_value()) << c.outcome;
    // The kind matters as well as the text: both failures must be Internal errors, and get_if
    // gives null for any other kind.
    const auto* internal = std::get_if<Error::Internal>(&overview.error().variant());
    ASSERT_NE(internal, nullptr);
    EXPECT_EQ(internal->message.text(), c.outcome);
  }
}

}  // namespace
}  // namespace zq_sdk_core::model
