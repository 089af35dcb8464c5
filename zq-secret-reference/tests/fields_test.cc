/*
 * Checks how a field is chosen from an item and read once the item is at hand. The path has three
 * steps: candidate_fields turns an item, with or without a section name, into a list of ItemField;
 * find_field picks the single entry that answers to a name; get_value or compute_field_attribute
 * then gives its text or its one-time code. The usual starting item is LoginItem, which holds a
 * PIN in a section, the username "alice", the password "hunter2" and notes. Tests alter their own
 * copy of it, so they share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/zq-log/loggable.h"
#include "zq-secret-reference/candidates.h"
#include "zq-secret-reference/tests/test_items.h"

namespace zq_secret_reference {
namespace {

using fields::ItemField;
using testing::LoginItem;
using testing::MakeLoginField;
using testing::MakeSection;
using testing::TextField;
using zq_model_item::SectionFieldValue;

// Gives "first/second" for each candidate, in list order, so one comparison checks content and
// order together. For a section field the first name is its title and the second its id, as in
// "A/a"; for a login field they are designation and id, as in "username/user-id".
std::vector<std::string> Names(const std::vector<ItemField>& candidates) {
  std::vector<std::string> names;
  for (const ItemField& candidate : candidates) {
    names.push_back(std::string(candidate.first_name()) + "/" +
                    std::string(candidate.second_name()));
  }
  return names;
}

std::string ValueOf(const ItemField& field) {
  auto value = field.get_value();
  return value ? std::string(value->view()) : "<none>";
}

std::string Text(const Error& error) { return zq_log::loggable::loggable_text(error); }

TEST(CandidateFieldsTest, WithoutSectionListsSectionLoginPasswordAndNotesInOrder) {
  zq_model_item::Item item = LoginItem();
  // The new section goes behind the one LoginItem already has, so its fields must come after "PIN
  // code/pin" and still before the login field.
  item.details.mutable_sections().push_back(
      MakeSection("s2", "Second", {TextField("a", "A", "1"), TextField("b", "B", "2")}));
  auto candidates = candidate_fields(std::nullopt, item);
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ(Names(*candidates),
            (std::vector<std::string>{"PIN code/pin", "A/a", "B/b", "username/user-id",
                                      "password/password", "notes/notesPlain"}));

  // An absent password or absent notes must drop out of the list altogether. A candidate without a
  // value would turn "field not found" into a failure to read.
  item.details.set_password(std::nullopt);
  item.details = testing::WithNotes(std::move(item.details), std::nullopt);
  candidates = candidate_fields(std::nullopt, item);
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ(Names(*candidates),
            (std::vector<std::string>{"PIN code/pin", "A/a", "B/b", "username/user-id"}));
}

// Naming a section must also shut out the username, the password and the notes, which belong to
// the item and not to a section.
TEST(CandidateFieldsTest, WithSectionGivesOnlyThatSectionsFields) {
  zq_model_item::Item item = LoginItem();
  item.details.mutable_sections().push_back(
      MakeSection("s2", "\xC3\x84rger", {TextField("a", "A", "1"), TextField("b", "B", "2")}));
  // The section answers to its id and to its title. The bytes C3 84 and C3 A4 are the upper and
  // lower case a-umlaut in UTF-8, so ignoring case has to work beyond ASCII.
  for (const std::string section : {"s2", "S2", "\xC3\xA4rger", "\xC3\x84RGER"}) {
    auto candidates = candidate_fields(section, item);
    ASSERT_TRUE(candidates.has_value()) << section;
    EXPECT_EQ(Names(*candidates), (std::vector<std::string>{"A/a", "B/b"})) << section;
  }
}

TEST(CandidateFieldsTest, SectionMustMatchExactlyOnce) {
  zq_model_item::Item item = LoginItem();
  auto none = candidate_fields("missing", item);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind(), Error::Kind::NoSectionMatched);
  EXPECT_EQ(Text(none.error()), "no section matched the secret reference");

  // One section's id equals another's title, ignoring case.
  item.details.mutable_sections().push_back(MakeSection("x", "EXTRA", {}));
  // "extra" now fits the section LoginItem brings along and also the title of the new one. Two
  // hits are an error even though the new section has no fields, since sections are counted before
  // their fields are looked at.
  auto several = candidate_fields("extra", item);
  ASSERT_FALSE(several.has_value());
  EXPECT_EQ(several.error().kind(), Error::Kind::MultipleSectionsMatched);
  EXPECT_EQ(Text(several.error()), "more than one section matched the secret reference");

  // A section with an empty title is named by an empty section segment.
  zq_model_item::Item untitled = testing::EmptyItem();
  untitled.details.mutable_sections().push_back(MakeSection("id", "", {TextField("f", "F", "v")}));
  // An empty string is still a section name. Only std::nullopt means that no section was asked
  // for, and that would list the fields of the whole item.
  auto empty = candidate_fields("", untitled);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(Names(*empty), std::vector<std::string>{"F/f"});
}

TEST(FindFieldTest, MatchesEitherNameIgnoringCase) {
  struct Case {
    std::string field;
    std::string value;
  };
  const std::vector<Case> cases = {
      {"PIN code", "4711"},
      {"pin CODE", "4711"},
      {"pin", "4711"},
      {"PIN", "4711"},
      {"username", "alice"},
      {"USER-ID", "alice"},
      {"password", "hunter2"},
      {"PASSWORD", "hunter2"},
      {"notes", "remember me"},
      {"notesPlain", "remember me"},
      {"NOTESPLAIN", "remember me"},
  };
  for (const Case& c : cases) {
    // The item is a temporary that is gone before find_field runs, so the candidates must own
    // their names and values and not point into it.
    auto candidates = candidate_fields(std::nullopt, LoginItem());
    ASSERT_TRUE(candidates.has_value());
    // The list is moved into the search and cannot be used again, which is why each case builds a
    // new one.
    auto field = find_field(std::move(*candidates), c.field);
    ASSERT_TRUE(field.has_value()) << c.field;
    EXPECT_EQ(ValueOf(*field), c.value) << c.field;
  }
}

TEST(FindFieldTest, FailsWhenNoneOrSeveralMatch) {
  struct Case {
    std::string name;
    zq_model_item::Item item;
    std::string field;
    Error::Kind expected;
    std::string text;
  };
  zq_model_item::Item notes_section = LoginItem();
  // A section field titled "Notes" now competes with the item's own notes, whose first name is
  // "notes". Asked for "NOTES", both match once case is ignored, and neither kind takes
  // precedence.
  notes_section.details.mutable_sections()[0].mutable_fields().push_back(
      TextField("n1", "Notes", "other"));

  const std::vector<Case> cases = {
      {"unknown field", LoginItem(), "missing", Error::Kind::FieldNotFound,
       "the specified field cannot be found within the item"},
      {"section field titled notes", notes_section, "NOTES", Error::Kind::MultipleFieldsMatched,
       "more than one field matched the secret reference"},
  };
  for (const Case& c : cases) {
    auto candidates = candidate_fields(std::nullopt, c.item);
    ASSERT_TRUE(candidates.has_value()) << c.name;
    auto field = find_field(std::move(*candidates), c.field);
    ASSERT_FALSE(field.has_value()) << c.name;
    EXPECT_EQ(field.error().kind(), c.expected) << c.name;
    EXPECT_EQ(Text(field.error()), c.text) << c.name;
  }
}

// A Login or Password item has one password, whichever way it is stored:
// the one its public item shows and an update changes (item_password).
TEST(FindFieldTest, PasswordIsTheOneTheItemShowsInEveryStoredForm) {
  using Kind = zq_q4_schema::categories::Category::Kind;
  // The two flags choose where a password is stored: in the details, in a login field designated
  // "password", or in both at once.
  struct Case {
    std::string name;
    Kind category;
    bool in_details;
    bool in_login_field;
    std::string password;  // "password" finds it; "<none>": nothing does
  };
  // With both forms present, a Login item gives the login field's value and a Password item the
  // one in the details. The other stored form must not answer to "password" as well, or the search
  // would end with MultipleFieldsMatched. A Password item that has just the login field therefore
  // has no password to find.
  const std::vector<Case> cases = {
      {"login, details only", Kind::Login, true, false, "in details"},
      {"login, login field only", Kind::Login, false, true, "in field"},
      {"login, both", Kind::Login, true, true, "in field"},
      {"password item, details only", Kind::Password, true, false, "in details"},
      {"password item, login field only", Kind::Password, false, true, "<none>"},
      {"password item, both", Kind::Password, true, true, "in details"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq_model_item::Item item = LoginItem();
    item.metadata.category = zq_q4_schema::categories::Category(c.category);
    // LoginItem comes with a password in its details. It is cleared first so that the flags alone
    // decide what is stored.
    item.details.set_password(std::nullopt);
    if (c.in_details) item.details.set_password("in details");
    if (c.in_login_field) {
      item.details.mutable_login_fields().push_back(
          MakeLoginField("pw-id", "in field", "password"));
    }
    auto candidates = candidate_fields(std::nullopt, item);
    ASSERT_TRUE(candidates.has_value());
    // The list is copied into this search, not moved, because the lookup by id further down needs
    // it again.
    auto found = find_field(*candidates, "PASSWORD");
    if (c.password == "<none>") {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().kind(), Error::Kind::FieldNotFound);
    } else {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(ValueOf(*found), c.password);
    }
    // A Login item's password login field is also found by id; a Password
    // item's, which is not its password, is not found at all.
    if (c.in_login_field) {
      auto by_id = find_field(*candidates, "pw-id");
      EXPECT_EQ(by_id.has_value(), c.category == Kind::Login);
    }
  }
}

// A form that asked twice (a confirmation) leaves two login fields of one
// designation: "username" and "password" name the first, the item's own;
// the later one answers to its id.
TEST(FindFieldTest, RepeatedUsernameOrPasswordFieldAnswersToItsIdOnly) {
  zq_model_item::Item item = LoginItem();
  // Order counts here: of the two password fields the one added first takes the name "password".
  // It also goes ahead of "hunter2", which LoginItem keeps in its details.
  item.details.mutable_login_fields().push_back(MakeLoginField("pw", "first", "password"));
  item.details.mutable_login_fields().push_back(MakeLoginField("pw2", "again", "password"));
  // LoginItem's own username field stands earlier in the list, so "username" stays with "alice"
  // and "bob" can be reached through "user2".
  item.details.mutable_login_fields().push_back(MakeLoginField("user2", "bob", "username"));
  // The rule that the first one wins covers usernames and passwords. Two fields designated "email"
  // both keep that name, so asking for it is ambiguous, and with empty ids they have no other name
  // to be told apart by.
  item.details.mutable_login_fields().push_back(MakeLoginField("", "x", "email"));
  item.details.mutable_login_fields().push_back(MakeLoginField("", "y", "email"));
  struct Case {
    std::string field;
    std::optional<std::string> value;  // none: more than one matched
  };
  const std::vector<Case> cases = {
      {"password", "first"}, {"pw2", "again"},        {"username", "alice"},
      {"user2", "bob"},      {"email", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    auto candidates = candidate_fields(std::nullopt, item);
    ASSERT_TRUE(candidates.has_value());
    auto found = find_field(std::move(*candidates), c.field);
    if (c.value) {
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(ValueOf(*found), *c.value);
    } else {
      ASSERT_FALSE(found.has_value());
      EXPECT_EQ(found.error().kind(), Error::Kind::MultipleFieldsMatched);
    }
  }
}

TEST(FindFieldTest, EmptyFieldNameMatchesLoginFieldWithoutDesignation) {
  zq_model_item::Item item = LoginItem();
  item.details.mutable_login_fields().push_back(MakeLoginField("", "undesignated", std::nullopt));
  // A login field without a designation has an empty first name. The id set next is not empty, so
  // this field answers to "" through its missing designation alone.
  item.details.mutable_login_fields().front().set_designation(std::nullopt);
  item.details.mutable_login_fields().front().set_id("user-id");
  // Two candidates now answer to "": the first login field lost its
  // designation and the second has neither name.
  auto candidates = candidate_fields(std::nullopt, item);
  ASSERT_TRUE(candidates.has_value());
  auto both = find_field(*candidates, "");
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().kind(), Error::Kind::MultipleFieldsMatched);

  // Removes the field with neither name and leaves one match for "". The candidates have to be
  // built anew, as the earlier list still holds the removed field.
  item.details.mutable_login_fields().pop_back();
  candidates = candidate_fields(std::nullopt, item);
  ASSERT_TRUE(candidates.has_value());
  auto one = find_field(std::move(*candidates), "");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(ValueOf(*one), "alice");
}

// Builds the attributes of an attached file. The file name is the part the value test reads back;
// the other members are there because the struct needs them.
zq_model_item::DocumentAttributes FileAttributes(std::string name) {
  const std::array<std::uint8_t, 12> nonce{};
  zq_model_item::DocumentAttributes attributes{
      .file_name = zq_opaque_types::OpaqueString(name),
      .document_id = std::nullopt,
      .unencrypted_size = 0,
      .encrypted_size = 0,
      .integrity_hash = {},
      .nonce = *zq_crypto::aes_key::DecryptionNonce::try_from(nonce),
      .signing_key = std::nullopt,
      .encryption_key = std::nullopt,
  };
  return attributes;
}

TEST(ItemFieldTest, SectionFieldValueByKind) {
  struct Case {
    std::string name;
    SectionFieldValue value;
    std::string expected;
  };
  // The two texts differ on purpose: the field's value must be the content with its markup,
  // "*bold*", and not the plain text meant for display.
  zq_model_item::FormattedTextValue formatted;
  formatted.content = "*bold*";
  formatted.plain_text_display_value = "bold";
  // Kinds that hold a text give it unchanged, and a file gives its name. An address, a date, a
  // month-year or a reference is not turned into text, so it has no value. A one-time password
  // gives its definition here; the code comes from compute_field_attribute.
  const std::vector<Case> cases = {
      {"concealed", SectionFieldValue::Concealed{"s3cret"}, "s3cret"},
      {"card number", SectionFieldValue::CreditCardNumber{"4111"}, "4111"},
      {"card type", SectionFieldValue::CreditCardType{"visa"}, "visa"},
      {"email", SectionFieldValue::Email{"a@b.c", std::nullopt}, "a@b.c"},
      {"gender", SectionFieldValue::Gender{"f"}, "f"},
      {"menu", SectionFieldValue::Menu{"opt"}, "opt"},
      {"phone", SectionFieldValue::Phone{"+1"}, "+1"},
      {"string", SectionFieldValue::String{"text"}, "text"},
      {"url", SectionFieldValue::Url{"https://x"}, "https://x"},
      {"ssh key", SectionFieldValue::SshKey{"-----BEGIN", std::nullopt}, "-----BEGIN"},
      {"totp", SectionFieldValue::Totp{"otpauth://totp/x?secret=AB"}, "otpauth://totp/x?secret=AB"},
      {"formatted text", SectionFieldValue::FormattedText{formatted}, "*bold*"},
      {"file with attributes", SectionFieldValue::File{FileAttributes("doc.pdf")}, "doc.pdf"},
      {"file without attributes", SectionFieldValue::File{std::nullopt}, "<none>"},
      {"address",
       SectionFieldValue::Address{zq_model_item::AddressValue{"Main", "Town", "", "", ""}},
       "<none>"},
      {"date", SectionFieldValue::Date{1700000000}, "<none>"},
      {"month-year", SectionFieldValue::MonthYear{202412}, "<none>"},
      {"reference", SectionFieldValue::Reference{zq_uuid::Uuid<zq_uuid::Item>("abc")}, "<none>"},
      {"sso login", SectionFieldValue::SsoLogin{std::nullopt}, "<none>"},
      {"managed application", SectionFieldValue::ManagedApplication{}, "<none>"},
      {"unknown", SectionFieldValue::Unknown{}, "<none>"},
  };
  for (const Case& c : cases) {
    // The field is built directly from its value, without candidate_fields, so that the kind of
    // value is the one thing that changes between cases.
    ItemField field(ItemField::Section{zq_model_item::SectionField::new_("id", "title", c.value)});
    EXPECT_EQ(ValueOf(field), c.expected) << c.name;
  }
}

// The definition is stored as given and not checked here, which lets the tests below pass in
// definitions that cannot produce a code.
ItemField TotpField(std::string definition) {
  return ItemField::Section{zq_model_item::SectionField::new_(
      "TOTP_otp", "one-time password",
      SectionFieldValue::Totp{zq_opaque_types::OpaqueString(definition)})};
}

TEST(ComputeFieldAttributeTest, GivesTheCodeOfAOneTimePasswordField) {
  // RFC 6238, appendix B: the SHA-1 seed "12345678901234567890" in base32.
  const std::string seed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  struct Case {
    std::string definition;
    std::uint64_t time;
    std::string code;
  };
  // With steps of 30 seconds, time 59 falls in step 1 and time 1111111109 in step 37037036. The
  // code "07081804" shows that a leading zero is kept. A bare seed without a URI gets six digits:
  // "287082" is the end of the eight-digit "94287082" for the same step.
  const std::vector<Case> cases = {
      {"otpauth://totp/Example:alice?secret=" + seed + "&digits=8", 59, "94287082"},
      {"otpauth://totp/Example:alice?secret=" + seed + "&digits=8", 1111111109, "07081804"},
      {seed, 59, "287082"},
  };
  for (const Case& c : cases) {
    auto code = compute_field_attribute(TotpField(c.definition), c.time);
    ASSERT_TRUE(code.has_value()) << c.definition;
    EXPECT_EQ(code->view(), c.code) << c.definition;
  }
}

TEST(ComputeFieldAttributeTest, RefusesOtherFieldsAndBadDefinitions) {
  const std::string not_totp = "TOTP attribute can only be applied to TOTP-type fields";
  // The first four hold a text that would do as a base32 secret, so they are refused for the kind
  // of field and not for the value, even the login field designated "otp". The last two are of the
  // right kind but have a bad definition: "1" is not in the base32 alphabet, and the URI names
  // hotp where totp is needed.
  const std::vector<std::pair<ItemField, std::string>> cases = {
      {ItemField::Section{TextField("id", "t", "JBFHX9CSUMMI2IFV")}, not_totp},
      {ItemField::Login{MakeLoginField("id", "JBFHX9CSUMMI2IFV", "otp")}, not_totp},
      {ItemField::Password{zq_opaque_types::OpaqueString("JBFHX9CSUMMI2IFV")}, not_totp},
      {ItemField::Notes{zq_opaque_types::OpaqueString("JBFHX9CSUMMI2IFV")}, not_totp},
      {TotpField("not base32 1"), "TOTP code could not be generated: SecretNotBase32"},
      {TotpField("otpauth://hotp/x?secret=JBFHX9CSUMMI2IFV"),
       "TOTP code could not be generated: InvalidUriHost"},
  };
  for (const auto& [field, text] : cases) {
    auto code = compute_field_attribute(field, 59);
    ASSERT_FALSE(code.has_value()) << text;
    // For a bad definition the text ends with the name of the generator's own error, so the cause
    // is not lost on the way up.
    EXPECT_EQ(Text(code.error()), text);
  }
}

}  // namespace
}  // namespace zq_secret_reference
