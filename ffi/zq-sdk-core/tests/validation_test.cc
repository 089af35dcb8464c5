// Checks of submitted public items, the identifier rules and the test that
// decides whether a stored item may be edited through the public model.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_validation.h"
#include "ffi/zq-sdk-core/parse_uuid.h"
#include "ffi/zq-sdk-core/tests/model_test_util.h"
#include "foundation/json/read.h"
#include "sdk-errors/tests/message_texts.h"

namespace zq_sdk_core::model::item {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;

// The value is always "v", as most checks look at ids, types and sections and not at the value.
// Without a section id the field stands outside the sections, which is allowed only for certain
// ids and categories.
ItemField field(std::string_view id, std::string title, std::optional<std::string_view> section_id,
                ItemFieldType type = ItemFieldType::Text) {
  return ItemField{
      zq_opaque_types::OpaqueString(id),
      zq_opaque_types::OpaqueString(title),
      section_id ? std::optional(zq_opaque_types::OpaqueString(*section_id)) : std::nullopt,
      type,
      "v",
      std::nullopt};
}

// A Login item that passes every check.
Item valid_item() {
  Item item;
  item.id = zq_uuid::Uuid<zq_uuid::Item>("aaaaaaaaaaaaaaaaaaaaaaaaaa");
  item.title = "Title";
  item.category = ItemCategory::Login;
  item.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("vvvvvvvvvvvvvvvvvvvvvvvvvv");
  // A Login may have "username" and "password" outside sections; any other field needs one, as
  // "f1" has. Cases below refer to these three by index, so their order matters.
  item.fields = {field("username", "username", std::nullopt),
                 field("password", "password", std::nullopt, ItemFieldType::Concealed),
                 field("f1", "Field", "s1")};
  item.sections = {{"s1", "Section"}};
  // The two tags differ in case only and are still no duplicates.
  item.tags = {"work", "Work"};
  item.websites = {{"https://a.example", "", item_website::AutofillBehavior::AnywhereOnWebsite}};
  return item;
}

// An empty list means that the item was accepted, which lets the tables state success and failure
// in one form.
std::vector<std::string> messages_of(const Item& item) {
  auto result = validate(item);
  return result ? std::vector<std::string>()
                : zq_sdk_errors::testing::message_texts(result.error());
}

TEST(ItemValidationTest, MessagesInOrder) {
  using Change = std::function<void(Item&)>;
  // Every case starts from the valid item and makes one change. The expected list is compared
  // whole, so the order of the messages and the absence of others are checked too.
  const struct {
    std::string name;
    Change change;
    std::vector<std::string> messages;
  } cases[] = {
      {"valid", [](Item&) {}, {}},
      {"six problems at once",
       [](Item& item) {
         // The changes are made in another order than the messages come: vault, category,
         // websites, then tags. The fields are cleared so that none is reported for standing
         // outside a section.
         item.vault_id = {};
         item.category = ItemCategory::Unsupported;
         item.fields.clear();
         // An empty tag counts both as empty and as entirely white space, and two of them are
         // duplicates as well, so this one list gives three messages.
         item.tags = {"", ""};
       },
       {"The vault ID was not specified", "An unsupported item category was specified",
        "Only items with a Login or Password category can contain websites for autofilling",
        "tags list contains one or more empty tags(s)",
        "tags list contains one or more tags that are entirely spaces or tabs(s)",
        "tags list contains duplicate tags(s)"}},
      {"websites on a password item",
       [](Item& item) {
         // Password items may have websites, like logins. The "username" field has to go because
         // only "password" may stand outside the sections in this category.
         item.category = ItemCategory::Password;
         item.fields.erase(item.fields.begin());
       },
       {}},
      {"websites on a secure note",
       [](Item& item) {
         // Leaves one field and moves it into the section, so that the websites are the only thing
         // wrong with the note.
         item.category = ItemCategory::SecureNote;
         item.fields.resize(1);
         item.fields[0].section_id = "s1";
       },
       {"Only items with a Login or Password category can contain websites for autofilling"}},
      {"tab and space tag",
       [](Item& item) { item.tags = {"\t "}; },
       {"tags list contains one or more tags that are entirely spaces or tabs(s)"}},
      {"unicode white space tag",
       [](Item& item) { item.tags = {"\xe2\x80\x83\xc2\xa0"}; },
       {"tags list contains one or more tags that are entirely spaces or tabs(s)",
        "tags list contains non-ascii characters"}},
      {"tags one once stored",
       [](Item& item) {
         // The slash and the backslash lead to the same stored tag, so the comparison is made on
         // the stored form and not on the text given.
         item.tags = {"a/b", "a\\b"};
       },
       {"tags list contains duplicate tags(s)"}},
      {"accented tag",
       [](Item& item) { item.tags = {"caf\xc3\xa9"}; },
       {"tags list contains non-ascii characters"}},
      {"each tag message once",
       [](Item& item) { item.tags = {"a", "\xc3\xa9", "a", "\xc3\xa9", " ", " "}; },
       {"tags list contains one or more tags that are entirely spaces or tabs(s)",
        "tags list contains non-ascii characters", "tags list contains duplicate tags(s)"}},
      {"three unsupported fields name the first",
       [](Item& item) {
         // One message is given however many such fields there are, and it names the title of the
         // first, not its id.
         item.fields.push_back(field("u1", "First", "s1", ItemFieldType::Unsupported));
         item.fields.push_back(field("u2", "Second", "s1", ItemFieldType::Unsupported));
         item.fields.push_back(field("u3", "Third", "s1", ItemFieldType::Unsupported));
       },
       {"field 'First' had an unsupported field type"}},
      {"duplicate section and field ids",
       [](Item& item) {
         // The valid item already has a section "s1" and a field "f1", so each line here creates
         // one duplicate. The section message comes first.
         item.sections.push_back({"s1", "Again"});
         item.fields.push_back(field("f1", "Again", "s1"));
       },
       {"not every assigned section id was unique within the item",
        "not every assigned field id was unique within the item"}},
      {"field ids in and outside sections are compared",
       [](Item& item) { item.fields.push_back(field("username", "u", "s1")); },
       {"not every assigned field id was unique within the item"}},
      {"two empty field ids",
       [](Item& item) {
         // A single empty id would pass, as the table of id rules further down shows; two of them
         // are refused as duplicates.
         item.fields.push_back(field("", "e1", "s1"));
         item.fields.push_back(field("", "e2", "s1"));
       },
       {"not every assigned field id was unique within the item"}},
      {"id characters",
       [](Item& item) {
         // The first id passes, with its capital letter, digit and space. Every bad id gets its
         // own message, fields before sections, whatever order they were added in.
         item.fields.push_back(field("Abc 1", "ok", "s1"));
         item.fields.push_back(field("a/b", "slash", "s1"));
         item.fields.push_back(field("c+d", "plus", "s1"));
         item.sections.push_back({"x/y", "bad"});
       },
       {"field id 'a/b' must contain only alphanumeric characters or -, _, . and the whitespace "
        "character",
        "field id 'c+d' must contain only alphanumeric characters or -, _, . and the whitespace "
        "character",
        "section id 'x/y' must contain only alphanumeric characters or -, _, . and the whitespace "
        "character"}},
      {"one-time-password field stored under another field's id",
       [](Item& item) {
         // A one-time-password field is stored with the prefix "TOTP_" before its id. So "x"
         // becomes "TOTP_x" and meets the text field of that id, although the submitted ids
         // differ.
         item.fields.push_back(field("x", "Code", "s1", ItemFieldType::Totp));
         item.fields.push_back(field("TOTP_x", "Text", "s1"));
       },
       {"field id 'x' is stored as 'TOTP_x', which another field of the item has"}},
      {"two one-time-password fields stored under one id",
       [](Item& item) {
         // Both fields are of the one-time-password type. The message names "otp", the id that is
         // altered by storing it.
         item.fields.push_back(field("otp", "A", "s1", ItemFieldType::Totp));
         item.fields.push_back(field("TOTP_otp", "B", "s1", ItemFieldType::Totp));
       },
       {"field id 'otp' is stored as 'TOTP_otp', which another field of the item has"}},
      {"one-time-password ids that stay apart once stored",
       [](Item& item) {
         // The prefix is recognised only in capitals, so "totp_otp" gets it as well. The stored
         // ids "TOTP_otp" and "TOTP_totp_otp" then differ.
         item.fields.push_back(field("otp", "A", "s1", ItemFieldType::Totp));
         item.fields.push_back(field("totp_otp", "B", "s1", ItemFieldType::Totp));
       },
       {}},
      {"link to a section that differs in case",
       [](Item& item) { item.fields.push_back(field("f2", "Linked", "S1")); },
       {"field Linked was linked to section id 'S1', but no section with this id exists"}},
      {"username and password outside sections of a password item",
       [](Item& item) { item.category = ItemCategory::Password; },
       {"custom field with id 'username' must be part of a section"}},
      {"capitalised password outside sections",
       [](Item& item) { item.fields[1].id = "Password"; },
       {"custom field with id 'Password' must be part of a section"}},
      {"custom field outside sections of a secure note",
       [](Item& item) {
         // A secure note has no built-in fields, so both are reported, in field order. The
         // websites are cleared to keep their message out of the list.
         item.category = ItemCategory::SecureNote;
         item.websites.clear();
       },
       {"custom field with id 'username' must be part of a section",
        "custom field with id 'password' must be part of a section"}},
  };
  for (const auto& c : cases) {
    // A fresh item for each case, so no change leaks into the next one.
    Item item = valid_item();
    c.change(item);
    EXPECT_EQ(messages_of(item), c.messages) << c.name;
  }
}

TEST(ItemValidationTest, VaultIdFormIsNotChecked) {
  Item item = valid_item();
  // Differs from the usual vault id only in the capital at the end. That is enough for
  // is_valid_uuid to refuse it, while validate looks only for a missing vault id.
  item.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("vvvvvvvvvvvvvvvvvvvvvvvvvV");
  EXPECT_TRUE(validate(item).has_value());
  EXPECT_FALSE(is_valid_uuid(item.vault_id.text()));
}

TEST(ItemValidationTest, MessagesReachTheHostAsInvalidUserInput) {
  Item item = valid_item();
  item.tags = {"a", "a"};
  item.category = ItemCategory::Unsupported;
  // An unsupported category may not have websites, so they are removed to leave just the messages
  // expected below.
  item.websites.clear();
  Error error = Error::InvalidUserInput{validate(item).error()};
  // The host receives one line of text: a fixed introduction, then the messages in order, joined
  // by semicolons.
  EXPECT_EQ(error.to_string(),
            "invalid user input: encountered the following errors: An unsupported item category "
            "was specified; tags list contains duplicate tags(s); custom field with id 'username' "
            "must be part of a section; custom field with id 'password' must be part of a section");
}

// An update: what the stored item holds passes as it is, whatever rule
// another client's values break; what the host adds or changes is checked
// as for a new item.
TEST(ItemValidationTest, StoredValuesSentBackPassAnUpdate) {
  using Change = std::function<void(Item&)>;
  // Several rules are broken on purpose here, so the first case, which sends the item back
  // unchanged, shows that stored values are let through.
  Item stored = valid_item();
  stored.category = ItemCategory::Login;
  // Holds a tag with an accent, an empty one, a blank one, a stored duplicate and one with a
  // slash; each matters to a case below.
  stored.tags = {"caf\xc3\xa9", "", " ", "dup", "dup", "a/b"};
  stored.sections = {{"s1", "Section"}, {"s/2", "Other"}};
  // An id with a slash in a section with a slashed id, and then a second "f1" in another section.
  stored.fields.push_back(field("f/2", "Slashed", "s/2"));
  stored.fields.push_back(field("f1", "Twice", "s/2"));
  // Confirms that the same item would be refused as a new one; otherwise the cases below would
  // prove nothing about the exemption.
  ASSERT_FALSE(validate(stored).has_value());
  // The exemption covers a value only as often as it is stored: the two "dup" tags pass, but a
  // second empty tag or a third "f1" is a duplicate. A changed tag counts as new, so "caf\xc3\xa8"
  // is checked although it replaces a stored accented tag.
  const struct {
    std::string name;
    Change change;
    std::vector<std::string> messages;
  } cases[] = {
      {"unchanged", [](Item&) {}, {}},
      {"title changed", [](Item& item) { item.title = "New"; }, {}},
      {"stored tags reordered", [](Item& item) { std::ranges::reverse(item.tags); }, {}},
      {"a stored tag removed", [](Item& item) { item.tags.erase(item.tags.begin()); }, {}},
      {"a tag added with an accent",
       [](Item& item) { item.tags.push_back("th\xc3\xa9"); },
       {"tags list contains non-ascii characters"}},
      {"the stored empty tag once more",
       [](Item& item) { item.tags.push_back(""); },
       {"tags list contains duplicate tags(s)"}},
      {"a stored tag added once more",
       [](Item& item) { item.tags.push_back("caf\xc3\xa9"); },
       {"tags list contains duplicate tags(s)"}},
      {"a stored tag again, as stored",
       [](Item& item) { item.tags.push_back("a\\b"); },
       {"tags list contains duplicate tags(s)"}},
      {"a stored tag changed",
       [](Item& item) { item.tags[0] = "caf\xc3\xa8"; },
       {"tags list contains non-ascii characters"}},
      {"a blank tag added",
       [](Item& item) { item.tags.push_back("\t"); },
       {"tags list contains one or more tags that are entirely spaces or tabs(s)"}},
      {"a field id as stored moved to another section",
       [](Item& item) { item.fields[3].section_id = "s1"; },
       {}},
      {"a new field with a slashed id",
       [](Item& item) { item.fields.push_back(field("g/3", "New", "s1")); },
       {"field id 'g/3' must contain only alphanumeric characters or -, _, . and the whitespace "
        "character"}},
      {"a stored field id given a third time",
       [](Item& item) { item.fields.push_back(field("f1", "Third", "s1")); },
       {"not every assigned field id was unique within the item"}},
      {"a new section with a slashed id",
       [](Item& item) {
         // The stored section "s/2" is let through in the same item, so only the new id is
         // reported.
         item.sections.push_back({"t/3", "New"});
       },
       {"section id 't/3' must contain only alphanumeric characters or -, _, . and the whitespace "
        "character"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Item edited = stored;
    c.change(edited);
    // The edited item comes first and the stored one second. The stored item itself is never
    // altered, as each case edits a copy.
    auto result = validate_update(edited, stored);
    EXPECT_EQ(
        result ? std::vector<std::string>() : zq_sdk_errors::testing::message_texts(result.error()),
        c.messages);
  }

  // The category: an item stored with a category without a public name
  // may be sent back; a new item may not have one.
  Item unsupported = valid_item();
  // With one field inside a section and no websites, the category is the only thing left to object
  // to.
  unsupported.category = ItemCategory::Unsupported;
  unsupported.fields = {field("f1", "Field", "s1")};
  unsupported.websites.clear();
  // The item serves as both the edited and the stored one, which is an update without changes.
  EXPECT_TRUE(validate_update(unsupported, unsupported).has_value());
  EXPECT_EQ(messages_of(unsupported),
            std::vector<std::string>{"An unsupported item category was specified"});

  // Sections sharing an id stay refused: a field cannot say which one it
  // belongs to.
  Item shared = valid_item();
  shared.sections.push_back({"s1", "Again"});
  // Repeated section ids are refused even when nothing changed, unlike repeated field ids, which
  // pass above.
  EXPECT_EQ(zq_sdk_errors::testing::message_texts(validate_update(shared, shared).error()),
            std::vector<std::string>{"not every assigned section id was unique within the item"});
}

// A field kept with its id and type keeps its stored kind, which reads
// back as it was read, whatever its id would give a new field.
TEST(ReadsBackTest, StoredFieldsKeptAsTheyArePassAnUpdate) {
  // "ccnum1" is an id that makes a new Text field read back as another type. The next two checks
  // show the difference: refused when the item is taken as new, accepted when the field is already
  // stored.
  Item stored = valid_item();
  stored.fields.push_back(field("ccnum1", "Gender kept as text", "s1", ItemFieldType::Text));
  ASSERT_FALSE(validate_reads_back(stored).has_value());
  EXPECT_TRUE(validate_update_reads_back(stored, stored).has_value());
  Item added = stored;
  // The added field breaks the same rule as the stored one. The single expected message shows that
  // only the new field is reported.
  added.fields.push_back(field("ccnum2", "New text", "s1", ItemFieldType::Text));
  EXPECT_EQ(
      zq_sdk_errors::testing::message_texts(validate_update_reads_back(added, stored).error()),
      std::vector<std::string>{"field id 'ccnum2' cannot hold a Text value: a field stored "
                               "under this id reads back as another type"});
}

TEST(IdRulesTest, VaultAndItemIds) {
  // A valid id has exactly 26 characters, each a lower-case ASCII letter or a digit. The last row
  // has 26 bytes but ends in a two-byte letter, so checking the length alone would let it through.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", true},        {"0123456789abcdefghij012345", true},
      {"abcdefghijklmnopqrstuvwxy", false},    // 25
      {"abcdefghijklmnopqrstuvwxyz0", false},  // 27
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", false},       {"abcdefghijklm-opqrstuvwxyz", false},
      {"abcdefghijklm opqrstuvwxyz", false},       {"", false},
      {"abcdefghijklmnopqrstuvwx\xc3\xa9", false},  // 26 bytes, one not ASCII
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_uuid(c.text), c.valid) << c.text;
    // The test function and the parser must agree on every row. The assertion below guards the
    // access to the id or to the error that follows.
    auto id = parse_uuid<zq_uuid::Vault>(c.text);
    ASSERT_EQ(id.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(id->text(), c.text);
    } else {
      // The message does not repeat the text given or say which part of the rule it broke.
      EXPECT_EQ(zq_sdk_errors::testing::message_texts(id.error()),
                std::vector<std::string>{"the provided ID is not a valid UUID"});
    }
  }
}

TEST(IdRulesTest, InvalidIdMessageAsTheHostReadsIt) {
  // Wrapped the same way as the messages of validate, so the host sees one form for both kinds of
  // error.
  Error error = Error::InvalidUserInput{parse_uuid<zq_uuid::Item>("nope").error()};
  EXPECT_EQ(error.to_string(),
            "invalid user input: encountered the following errors: the provided ID is not a "
            "valid UUID");
}

TEST(IdRulesTest, FieldAndSectionIds) {
  // Letters, digits and white space are meant in the Unicode sense, and other number characters
  // count too. The rule is about characters only, so an empty id and one made of white space pass.
  // Punctuation other than -, _ and . is refused, and so is text that is not UTF-8.
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"abc 1", true},
      {"a-b.c_d", true},
      {"\t\n\v\f\r", true},
      {"\xc3\xbc\xc3\x9f", true},                  // letters outside ASCII
      {"\xd9\xa3", true},                          // an Arabic-Indic digit
      {"\xe2\x85\xab", true},                      // a Roman numeral (letter number)
      {"\xc2\xbd", true},                          // a vulgar fraction (other number)
      {"\xc2\xa0\xe2\x80\x83\xe3\x80\x80", true},  // no-break, em and ideographic spaces
      {"\xe6\xbc\xa2\xe5\xad\x97", true},          // ideographs
      {"a/b", false},
      {"a+b", false},
      {"a@b", false},
      {"\xf0\x9f\x98\x80", false},  // an emoji
      {"a\xe2\x80\x8b", false},     // zero-width space is not white space
      {"\xff", false},              // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_field_and_section_uuid(c.text), c.valid) << c.text;
  }
}

// A stored Login item that the public model can express fully.
zq_model_item::Item editable_item() {
  // The empty "password" and "notesPlain" are there on purpose: keys with empty text do not make
  // an item uneditable. The section holds one field for each of seven cases the public model can
  // show, including a concealed one that its id marks as a one-time password.
  auto details = zq_json::parse(R"({
    "password": "",
    "notesPlain": "",
    "fields": [
      {"value": "me", "id": "u", "name": "user", "type": "T", "designation": "username"},
      {"value": "pw", "id": "p", "name": "pass", "type": "P", "designation": "password"}],
    "sections": [{"name": "s", "title": "S", "fields": [
      {"k": "concealed", "n": "c", "t": "C", "v": "x"},
      {"k": "cctype", "n": "cc", "t": "CC", "v": "x"},
      {"k": "gender", "n": "g", "t": "G", "v": "x"},
      {"k": "phone", "n": "ph", "t": "P", "v": "x"},
      {"k": "string", "n": "st", "t": "S", "v": "x"},
      {"k": "concealed", "n": "TOTP_t", "t": "T", "v": "x"},
      {"k": "URL", "n": "ur", "t": "U", "v": "x"}]}]})");
  zq_model_item::Item item{.metadata = {.uuid = zq_uuid::Uuid<zq_uuid::Item>("item"),
                                        .category = zq_q4_schema::categories::Category(
                                            zq_q4_schema::categories::Category::Kind::Login)},
                           .overview = {},
                           .details = {}};
  // The overview starts out empty, so the title is set through the model and not read from JSON
  // like the details.
  item.overview.set_title("Title");
  // Read through the same function as the corpus items, so entries that fail to read are handled
  // as they would be for a stored item.
  item.details = zq_model_item::ItemDetails::from_raw_parts(*details->as_object());
  return item;
}

// The reader tells some kinds apart by id alone: a field stored under such
// an id would come back as another type, so it is refused before it is sent.
TEST(ReadsBackTest, FieldsWhoseIdGivesThemAnotherKindAreRefused) {
  // Refused are Text under an id beginning with "ccnum", and Concealed under "TOTP" or an id
  // beginning with it. Case matters, so "Ccnumber" and "totp_note" pass, and "TOT" is too short to
  // match. Other types under the same ids pass too, such as Phone under "ccnum" and Text under
  // "TOTP_note".
  const struct {
    std::string id;
    ItemFieldType type;
    std::optional<std::string> message;
  } cases[] = {
      {"ccnumber", ItemFieldType::Text,
       "field id 'ccnumber' cannot hold a Text value: a field stored under this id reads back as "
       "another type"},
      {"TOTP_note", ItemFieldType::Concealed,
       "field id 'TOTP_note' cannot hold a Concealed value: a field stored under this id reads "
       "back as another type"},
      {"TOTP", ItemFieldType::Concealed,
       "field id 'TOTP' cannot hold a Concealed value: a field stored under this id reads back as "
       "another type"},
      {"ccnumber", ItemFieldType::Concealed, std::nullopt},
      {"ccnum", ItemFieldType::Phone, std::nullopt},
      {"Ccnumber", ItemFieldType::Text, std::nullopt},
      {"TOT", ItemFieldType::Concealed, std::nullopt},
      {"totp_note", ItemFieldType::Concealed, std::nullopt},
      {"TOTP_note", ItemFieldType::Text, std::nullopt},
      {"note", ItemFieldType::Totp, std::nullopt},  // stored as TOTP_note
  };
  for (const auto& c : cases) {
    // Ids repeat across the rows, so the type is needed to tell which one failed.
    SCOPED_TRACE(c.id + " " + std::string(item_field::name(c.type)));
    Item item = valid_item();
    item.fields.push_back(field(c.id, "T", "s1", c.type));
    // The general checks must accept the item, so that a refusal further down can come only from
    // the reading back.
    ASSERT_TRUE(validate(item).has_value());
    auto result = validate_reads_back(item);
    // No expected message means that the field must be accepted.
    if (!c.message) {
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(zq_sdk_errors::testing::message_texts(result.error()),
              std::vector<std::string>{*c.message});
  }
}

TEST(UnsupportedFieldsTest, StoredItemsThatCannotBeEdited) {
  constexpr std::string_view kNonce = R"("nonce": "AAAAAAAAAAAAAAAA")";  // 12 bytes
  using Change = std::function<void(zq_model_item::Item&)>;
  // Returns the change to run later, so the JSON is captured by value; the parameter is gone by
  // the time the case runs.
  auto add_field = [](std::string json) {
    return [json](zq_model_item::Item& item) {
      zq_json::Value entry(testing::ObjectOf(json));
      auto field = zq_model_item::json::read_section_field(entry);
      // The entry must read as a field even when its kind is unknown. Otherwise the case would
      // test an entry that failed to load, which has a case of its own.
      ASSERT_TRUE(field.has_value()) << json;
      item.details.mutable_sections()[0].mutable_fields().push_back(*field);
    };
  };
  // Used for what sits outside the section fields, by way of JSON and not through the setters of
  // the model.
  auto set_details = [](std::string json) {
    return [json](zq_model_item::Item& item) {
      // The stored details with the keys of `json` added (array entries
      // appended), read again.
      zq_json::Object details = zq_model_item::json::write_details(item.details);
      for (const zq_json::Member& member : testing::ObjectOf(json)) {
        // Only when both sides are arrays are the entries appended. So {"sections":[42]} leaves
        // the good section in place and adds a broken one after it, while {"notesPlain":"x"}
        // replaces the empty note.
        zq_json::Value* kept = details.find(member.key);
        if (kept != nullptr && kept->is_array() && member.value.is_array()) {
          for (const zq_json::Value& entry : *member.value.as_array()) {
            kept->as_array()->push_back(entry);
          }
        } else {
          details.set(member.key, member.value);
        }
      }
      // Reading the details again sorts the new entries into those that load and those that do
      // not, as for an item that comes from storage.
      item.details = zq_model_item::ItemDetails::from_raw_parts(std::move(details));
    };
  };
  const struct {
    std::string name;
    Change change;
    bool unsupported;
  } cases[] = {
      {"every supported kind, empty notes", [](zq_model_item::Item&) {}, false},
      {"email field", add_field(R"({"k": "email", "n": "e", "t": "E", "v": "a@b"})"), true},
      {"date field", add_field(R"({"k": "date", "n": "d", "t": "D", "v": 1})"), true},
      {"address field", add_field(R"({"k": "address", "n": "a", "t": "A", "v": {}})"), true},
      {"unknown kind", add_field(R"({"k": "newKind", "n": "x", "t": "X"})"), true},
      {"file field without document", add_field(R"({"k": "file", "n": "f", "t": "F"})"), true},
      {"passkey", set_details(R"({"passkey": {"type": "webauthn", "createdAt": 1}})"), true},
      {"document",
       set_details(std::string(R"({"documentAttributes": {"fileName": "a", )") +
                   std::string(kNonce) + "}}"),
       true},
      {"html form", set_details(R"({"htmlForm": {"htmlName": "f"}})"), true},
      {"one-character note", set_details(R"({"notesPlain": "x"})"), true},
      {"section that failed to load", set_details(R"({"sections": [42]})"), true},
      {"section field that failed to load (kept with its section by an update)",
       [](zq_model_item::Item& item) {
         // The number is put among the fields of the first section, one level deeper than in the
         // case before. There a broken section makes the item uneditable; here a broken field does
         // not.
         zq_json::Object details = zq_model_item::json::write_details(item.details);
         details.find("sections")
             ->as_array()
             ->front()
             .as_object()
             ->find("fields")
             ->as_array()
             ->push_back(zq_json::Value(42.0));
         item.details = zq_model_item::ItemDetails::from_raw_parts(std::move(details));
         // Shows that the entry was kept as unrecognised and not dropped, so the expected false is
         // about an item that really holds it.
         ASSERT_EQ(item.details.sections()[0].unrecognized_fields().size(), 1u);
       },
       false},
      {"custom icon",
       [&](zq_model_item::Item& item) {
         // The overview goes through JSON and back, like the details above. The item's own id is
         // passed along when it is read again.
         zq_json::Object overview = zq_model_item::json::write_overview(item.overview);
         overview.set("icons", testing::ObjectOf(std::string(R"({"detail": {)") +
                                                 std::string(kNonce) + "}}"));
         item.overview =
             zq_model_item::ItemOverview::from_raw_parts(item.metadata.uuid, std::move(overview));
         // Without this, an icon that failed to read would turn the case into a plain item.
         ASSERT_TRUE(item.overview.icon().has_value());
       },
       true},
      {"login field designated email",
       [](zq_model_item::Item& item) {
         // Only the username and password designations have a place in the public model, so any
         // other makes the item uneditable.
         item.details.mutable_login_fields()[0].set_designation("email");
       },
       true},
      {"login field without designation",
       [](zq_model_item::Item& item) {
         // The second login field is the password one. Once it has no designation it cannot be
         // told apart as the password.
         item.details.mutable_login_fields()[1].set_designation(std::nullopt);
       },
       true},
  };
  for (const auto& c : cases) {
    zq_model_item::Item item = editable_item();
    // The counts make sure that the whole fixture was read: an entry that failed to load would
    // spoil the cases that expect an editable item. They also make the fixed indices used by the
    // changes valid.
    ASSERT_EQ(item.details.sections().size(), 1u);
    ASSERT_EQ(item.details.sections()[0].fields().size(), 7u);
    ASSERT_EQ(item.details.login_fields().size(), 2u);
    c.change(item);
    EXPECT_EQ(item_has_unsupported_fields(item), c.unsupported) << c.name;
  }
}

}  // namespace
}  // namespace zq_sdk_core::model::item
