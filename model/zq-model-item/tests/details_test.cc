/*
 * Checks how item details are read from a JSON object, changed, and written back. A test usually
 * parses a literal with read(), looks at the result through the accessors, and compares written()
 * with the same literal parsed and printed again, so spacing does not count but key order and
 * stored spelling do. Edits go through the setters and the mutable lists, and the expected text
 * shows which keys changed, moved or stayed. Reading may log warnings, which the fixture collects:
 * a test either takes and compares them, drains them before its edits, or asserts that there are
 * none.
 */
#include "model/zq-model-item/details.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "model/zq-model-item/item.h"
#include "model/zq-model-item/tests/test_support.h"

namespace zq_model_item {
namespace {

using testing_support::object_of;
using testing_support::text_of;

class DetailsTest : public testing_support::ItemJsonTest {
 protected:
  // The text has to be a JSON object, since the details are built straight from the parsed object.
  // Values that do not read are no failure here: they show up as empty accessors, unrecognized
  // entries or log records.
  static ItemDetails read(const std::string& text) {
    return ItemDetails::from_raw_parts(object_of(text));
  }
  // Keys come out in the order the object holds them, so a comparison also catches a key that
  // moved.
  static std::string written(const ItemDetails& details) {
    return text_of(json::write_details(details));
  }
};

TEST_F(DetailsTest, EmptyObjectReadsAsNothingAndWritesEmpty) {
  const ItemDetails details = read("{}");
  EXPECT_FALSE(details.notes_plain() || details.password() || details.passkey() ||
               details.html_form() || details.document_attributes());
  EXPECT_TRUE(details.password_history().empty() && details.login_fields().empty() &&
              details.sections().empty() && details.unrecognized_sections().empty());
  EXPECT_EQ(written(details), "{}");
  // Default-made details have to write the same as details read from an empty object: unset values
  // and empty lists add no keys.
  EXPECT_EQ(written(ItemDetails()), "{}");
}

TEST_F(DetailsTest, RoundTripKeepsTheObjectAndAChangeChangesItsOwnValue) {
  // The literal mixes plain values with ones that need tolerant reading: a number for htmlID, an
  // empty designation, a userHandle without padding, and unknown keys at several levels. The write
  // check below proves that none of them is normalized or dropped.
  const std::string input = R"({"unknown":1,
    "documentAttributes":{"fileName":"f","nonce":"AAAAAAAAAAAAAAAA"},
    "sections":[{"name":"s","title":"S"}],
    "htmlForm":{"htmlAction":"/a","htmlID":5,"extra":1},
    "fields":[{"value":"me","designation":"username","x":1},{"type":"P","designation":""}],
    "passkey":{"type":"webauthn","createdAt":5,"privateKey":"AQID","userHandle":"BA",
               "prf":{"alg":"HMAC-SHA256","credWithUv":"+/8="}},
    "passwordHistory":[{"value":"old","time":3,"x":1}],
    "password":"pw", "notesPlain":""})";
  const ItemDetails details = read(input);
  // An empty string that is stored is a value of its own. A missing notesPlain would give nullopt,
  // and nullopt does not compare equal to "".
  EXPECT_EQ(details.notes_plain(), "");
  EXPECT_EQ(details.password(), "pw");
  ASSERT_EQ(details.password_history().size(), 1u);
  EXPECT_EQ(details.password_history()[0].value(), "old");
  ASSERT_EQ(details.login_fields().size(), 2u);
  EXPECT_EQ(details.login_fields()[0].designation(), "username");
  // A stored empty designation reads as none, yet its key still has to appear in the written text.
  EXPECT_EQ(details.login_fields()[1].designation(), std::nullopt);
  EXPECT_EQ(details.html_form()->html_action, "/a");
  // The number 5 is not a string, so only this one key reads as missing; the rest of the form is
  // kept.
  EXPECT_EQ(details.html_form()->html_id, std::nullopt);
  const std::optional<Passkey> passkey = details.passkey();
  ASSERT_TRUE(passkey);
  // The reference points into the local passkey, so that variable has to live as long as the
  // checks below. std::get throws if another alternative is held.
  const auto& webauthn = std::get<Passkey::Webauthn>(passkey->value);
  EXPECT_EQ(webauthn.created_at, 5);
  // Four base64 characters give three bytes: "AQID" decodes to 1, 2, 3.
  EXPECT_EQ(webauthn.private_key, (zq_opaque_types::SecretBytes{1, 2, 3}));
  // "BA" lacks its "==" padding and still decodes, to the single byte 4.
  EXPECT_EQ(webauthn.user_handle, (std::vector<std::uint8_t>{4}));
  ASSERT_TRUE(webauthn.prf);
  EXPECT_TRUE(webauthn.prf->alg.is_hmac_sha256());
  // "+/8=" uses the standard base64 alphabet: the sextets 62, 63, 60 join to the bytes 0xfb 0xff.
  EXPECT_EQ(webauthn.prf->cred_with_uv, (zq_opaque_types::SecretBytes{0xfb, 0xff}));
  EXPECT_EQ(details.document_attributes()->file_name, "f");
  EXPECT_TRUE(logs().empty());

  // Written back: exactly the object read; a change changes its own value
  // only.
  EXPECT_EQ(written(details), text_of(object_of(input)));
  ItemDetails changed = details;
  changed.set_password("new");
  // Only the value of the first entry changes from "me" to "you". Its designation, its unknown key
  // x and the second entry have to come out as they were read.
  changed.mutable_login_fields()[0].set_value("you");
  EXPECT_EQ(
      written(changed),
      R"({"unknown":1,"documentAttributes":{"fileName":"f","nonce":"AAAAAAAAAAAAAAAA"},)"
      R"("sections":[{"name":"s","title":"S"}],"htmlForm":{"htmlAction":"/a","htmlID":5,"extra":1},)"
      R"("fields":[{"value":"you","designation":"username","x":1},{"type":"P","designation":""}],)"
      R"("passkey":{"type":"webauthn","createdAt":5,"privateKey":"AQID","userHandle":"BA",)"
      R"("prf":{"alg":"HMAC-SHA256","credWithUv":"+/8="}},)"
      R"("passwordHistory":[{"value":"old","time":3,"x":1}],"password":"new","notesPlain":""})");

  // Details the program makes hold the keys in the order they were set,
  // then the lists in their order.
  ItemDetails made;
  // The lists are filled in another order than they are written: sections are pushed first but
  // come last, after passwordHistory and fields. The password leads because its setter stores the
  // key at once.
  made.mutable_sections().push_back(Section::new_("s", "S"));
  // The arguments are value, id, name, type and designation. Empty name and type are written as
  // empty strings, not left out.
  made.mutable_login_fields().push_back(LoginField::new_("me", "u", "", "", "username"));
  made.set_password("pw");
  made.mutable_password_history().push_back(PasswordHistory::new_("old", 3));
  EXPECT_EQ(written(made),
            R"({"password":"pw","passwordHistory":[{"value":"old","time":3}],)"
            R"("fields":[{"value":"me","id":"u","name":"","type":"","designation":"username"}],)"
            R"("sections":[{"name":"s","title":"S"}]})");
}

TEST_F(DetailsTest, ScalarKeys) {
  struct Case {
    const char* input;
    std::optional<std::string_view> notes;
    std::optional<std::string_view> password;
    // The form's four keys joined with "|" ("-" for a missing one).
    std::optional<std::string> form;
    // True if documentAttributes reads as a whole. In the two rows that hold it only the nonce
    // length differs: 18 characters decode to 13 bytes, which is refused, and 22 characters decode
    // to 16 bytes, which is accepted.
    bool attributes;
  };
  const std::vector<Case> cases = {
      {R"({"notesPlain":"","password":"p"})", "", "p", std::nullopt, false},
      {R"({"notesPlain":5,"password":null})", std::nullopt, std::nullopt, std::nullopt, false},
      {R"({"htmlForm":{"extra":1}})", std::nullopt, std::nullopt, "-|-|-|-", false},
      {R"({"htmlForm":"form"})", std::nullopt, std::nullopt, std::nullopt, false},
      {R"({"htmlForm":{"htmlAction":"a","htmlMethod":"m","htmlID":"i","htmlName":"n"}})",
       std::nullopt, std::nullopt, "n|m|i|a", false},
      {R"({"documentAttributes":{"nonce":"AAAAAAAAAAAAAAAAAA"}})", std::nullopt, std::nullopt,
       std::nullopt, false},
      {R"({"documentAttributes":{"nonce":"AAAAAAAAAAAAAAAAAAAAAA"}})", std::nullopt, std::nullopt,
       std::nullopt, true},
  };
  // Joins name, method, id and action in that order, which is not the order of the literals: the
  // full form gives "n|m|i|a". The list holds pointers to optionals, so *key asks whether the key
  // was read and (*key)-> reaches its text.
  auto joined = [](const HtmlForm& form) {
    std::string text;
    for (const auto* key : {&form.html_name, &form.html_method, &form.html_id, &form.html_action}) {
      if (!text.empty()) text += "|";
      text += *key ? (*key)->view() : "-";
    }
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const ItemDetails details = read(c.input);
    EXPECT_EQ(details.notes_plain(), c.notes);
    EXPECT_EQ(details.password(), c.password);
    const std::optional<HtmlForm> form = details.html_form();
    // Keeps a missing form apart from a form without known keys. An htmlForm holding only "extra"
    // gives "-|-|-|-", while an htmlForm that is a string gives nullopt.
    EXPECT_EQ(form ? std::optional(joined(*form)) : std::nullopt, c.form);
    EXPECT_EQ(details.document_attributes().has_value(), c.attributes);
    // Values that read as nothing, such as notesPlain 5 or password null, still have to be written
    // as they were stored.
    EXPECT_EQ(written(details), text_of(object_of(c.input)));
  }
}

// The password is written in place, and only when it changes: a stored value
// that already reads as the one given stays as stored, escapes and all.
TEST_F(DetailsTest, SettingThePasswordWritesOnlyItsKey) {
  struct Case {
    const char* name;
    const char* input;
    // The value passed to the setter, and also what the accessor has to return afterwards; nullopt
    // asks for no password.
    std::optional<std::string_view> password;
    const char* output;  // nullptr: the input unchanged
  };
  // Setting nullopt has two outcomes. A stored 5 already reads as no password, so the key stays; a
  // stored "old" does read, so the key is removed.
  const std::vector<Case> cases = {
      {"the value it reads as", R"({"a":1,"password":"p\u00e9","b":2})", "p\xc3\xa9", nullptr},
      {"none where there is none", R"({"password":5,"b":2})", std::nullopt, nullptr},
      {"changed in place", R"({"a":1,"password":"old","b":2})", "new",
       R"({"a":1,"password":"new","b":2})"},
      {"a value of another type replaced in place", R"({"password":[1],"b":2})", "new",
       R"({"password":"new","b":2})"},
      {"appended when missing", R"({"a":1})", "new", R"({"a":1,"password":"new"})"},
      {"removed", R"({"password":"old","b":2})", std::nullopt, R"({"b":2})"},
      {"a passkey with keys of its own stays as stored",
       R"({"passkey":{"type":"webauthn","createdAt":1,"privateKey":"AQID+/8=","userHandle":"BA==",)"
       R"("prf":{"alg":"HMAC-SHA256","credWithUv":"+/8=","x":2},"extra":{"k":1}},"password":"a"})",
       "b",
       R"({"passkey":{"type":"webauthn","createdAt":1,"privateKey":"AQID+/8=","userHandle":"BA==",)"
       R"("prf":{"alg":"HMAC-SHA256","credWithUv":"+/8=","x":2},"extra":{"k":1}},"password":"b"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemDetails details = read(c.input);
    details.set_password(c.password);
    EXPECT_EQ(details.password(), c.password);
    // The object is kept, not just its text, because the escape check below has to look at the
    // stored value itself.
    const zq_json::Object object = json::write_details(details);
    EXPECT_EQ(text_of(object), c.output != nullptr ? c.output : text_of(object_of(c.input)));
    if (c.output == nullptr && c.password) {
      // Equal text would not prove that the value was left alone, so this asks the stored string
      // whether it was parsed with an escape. A setter that stored the same characters afresh
      // would be noticed here.
      EXPECT_TRUE(object.find("password")->string_had_escape());
    }
  }
}

TEST_F(DetailsTest, BadPasswordHistoryAndLoginFieldsAreLoggedAndDropped) {
  // Of the five history elements only index 3 reads: a time has to be an integer within 64-bit
  // signed range, so 1.5, "12" and 9223372036854775808 (2^63) are refused, and 5 is not an object.
  // Of the four login fields, the one with nothing but a designation and the bare string are
  // refused.
  const ItemDetails details = read(R"({
    "passwordHistory":[{"value":"a","time":1.5},{"value":"b","time":"12"},5,{"time":-7},
                       {"value":"c","time":9223372036854775808}],
    "fields":[{"designation":"password"},"x",{"name":"n","designation":""},{"value":1,"id":"i"}]})");
  ASSERT_EQ(details.password_history().size(), 1u);
  // A missing value reads as an empty string and does not cost the entry; the time -7 shows that
  // negative times are accepted.
  EXPECT_EQ(details.password_history()[0].value(), "");
  EXPECT_EQ(details.password_history()[0].time(), -7);
  ASSERT_EQ(details.unrecognized_password_history().size(), 4u);
  // The index is the position in the stored array, not among the refused elements. The refused
  // ones sit at 0, 1, 2 and 4, so the fourth of them carries 4.
  EXPECT_EQ(details.unrecognized_password_history().entries[3].index, 4u);
  ASSERT_EQ(details.login_fields().size(), 2u);
  EXPECT_EQ(details.login_fields()[0].name(), "n");
  EXPECT_EQ(details.login_fields()[0].designation(), std::nullopt);
  // The stored value is the number 1, which reads as empty while the entry itself is kept.
  EXPECT_EQ(details.login_fields()[1].value(), "");
  ASSERT_EQ(details.unrecognized_login_fields().size(), 2u);
  EXPECT_EQ(details.unrecognized_login_fields().entries[0].index, 0u);
  EXPECT_EQ(details.unrecognized_login_fields().entries[1].index, 1u);
  const auto bad_time = warn("invalid time value for PasswordHistory item");
  const auto bad_history = warn("unable to load invalid PasswordHistory object data");
  const auto bad_field = warn("unable to load LoginField as object");
  // A bad time logs two records, first for the time and then for its entry, while the bare 5 logs
  // only the second kind. The order follows the array, with the history before the login fields.
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             bad_time, bad_history, bad_time, bad_history, bad_history, bad_time,
                             bad_history, bad_field, bad_field}));
}

TEST_F(DetailsTest, HistoryAndLoginFieldsAreWrittenAsTheirObjectsInListOrder) {
  ItemDetails details = read(R"({"passwordHistory":[
      {"value":"a","time":1,"x":1},{"value":"b","time":2},{"bad":true},{"value":"d","time":4}]})");
  ASSERT_EQ(details.password_history().size(), 3u);  // a, b, d
  // Drops what reading {"bad":true} logged, so that the check for empty logs further down covers
  // only the edits and the writes.
  take_logs();
  std::vector<PasswordHistory>& history = details.mutable_password_history();
  history.erase(history.begin() + 1);  // drop b
  // The list is now a, d, new. The unread element was stored at index 2, so it is written third,
  // between d and new.
  history.push_back(PasswordHistory::new_("new", 5));
  // The element that does not read keeps its place; a removed entry goes
  // with its keys.
  EXPECT_EQ(text_of(json::write_details(details)),
            R"({"passwordHistory":[{"value":"a","time":1,"x":1},{"value":"d","time":4},)"
            R"({"bad":true},{"value":"new","time":5}]})");
  // With no readable entries left, index 2 lies past the end and the unread element becomes the
  // only one. It alone is enough to keep the array.
  history.clear();
  EXPECT_EQ(text_of(json::write_details(details)), R"({"passwordHistory":[{"bad":true}]})");
  EXPECT_TRUE(logs().empty());

  // Login fields are their objects: a changed key changes in place, a
  // removed field goes with its keys, and an entry that does not read keeps
  // its place.
  const std::string with_fields = R"({"fields":[{"id":"u","value":"1","designation":"username",)"
                                  R"("z":0},7,{"id":"p","value":"2"}],"x":1})";
  ItemDetails fields = read(with_fields);
  take_logs();
  // Setting no designation removes the key instead of storing an empty string; the unknown key z
  // stays with the entry.
  fields.mutable_login_fields()[0].set_designation(std::nullopt);
  fields.mutable_login_fields()[0].set_value("one");
  // Drops the entry "p", which stood after the 7. One entry remains, so the 7 is written at its
  // stored index 1.
  fields.mutable_login_fields().pop_back();
  EXPECT_EQ(text_of(json::write_details(fields)),
            R"({"fields":[{"id":"u","value":"one","z":0},7],"x":1})");
  fields.mutable_login_fields().clear();
  EXPECT_EQ(text_of(json::write_details(fields)), R"({"fields":[7],"x":1})");
  // With nothing left to write, the array goes.
  ItemDetails emptied = read(R"({"fields":[{"id":"u"}],"x":1})");
  // No unread element is held here, unlike in the case before, so clearing the list leaves nothing
  // that would keep the key.
  emptied.mutable_login_fields().clear();
  EXPECT_EQ(text_of(json::write_details(emptied)), R"({"x":1})");
}

TEST_F(DetailsTest, Passkeys) {
  using Webauthn = Passkey::Webauthn;
  using Trevass = Passkey::Trevass;
  // The passkey read; "none" for no passkey.
  auto described = [](const std::optional<Passkey>& passkey) -> std::string {
    if (!passkey) return "none";
    // get_if gives null for another alternative, so the kinds are tried in turn and the first
    // match returns.
    if (const auto* webauthn = std::get_if<Webauthn>(&passkey->value)) {
      // Shows the sizes of the decoded bytes instead of the bytes: "AQID" appears as "key 3" and
      // "BA==" as "handle 1".
      std::string text = "webauthn " + std::to_string(webauthn->created_at) + " key " +
                         std::to_string(webauthn->private_key.size()) + " handle " +
                         std::to_string(webauthn->user_handle.size());
      if (webauthn->prf) {
        // text() gives "HMAC_SHA256" for a stored "HMAC-SHA256", while the unknown "hmac_sha256"
        // comes back with its own spelling.
        text += " prf " + std::string(webauthn->prf->alg.text()) + " " +
                std::to_string(webauthn->prf->cred_with_uv.size());
      }
      return text;
    }
    if (const auto* trevass = std::get_if<Trevass>(&passkey->value)) {
      return "trevass " + std::to_string(trevass->created_at) + " key " +
             std::to_string(trevass->private_key.size()) + " id " +
             std::string(trevass->trevass_identifier.view());
    }
    // Reached when the two other kinds did not match; std::get would throw if the variant held
    // anything but Other.
    return "other " + std::to_string(std::get<Passkey::Other>(passkey->value).created_at);
  };
  struct Case {
    const char* name;
    const char* input;
    const char* passkey;
  };
  // A passkey needs its type, but other values may be missing: createdAt then reads as 0, and the
  // key and handle as empty. An undecodable credWithUv costs only the prf, not the passkey. A
  // creation time of 2^63 also reads as 0, whereas the same number as a history time makes that
  // entry unreadable.
  const std::vector<Case> cases = {
      {"webauthn",
       R"({"passkey":{"type":"webauthn","createdAt":2,"privateKey":"AQID","userHandle":"BA==",)"
       R"("prf":{"alg":"HMAC-SHA256","credWithUv":"-_8"}}})",
       "webauthn 2 key 3 handle 1 prf HMAC_SHA256 2"},
      {"trevass ignores prf",
       R"({"passkey":{"type":"trevass","createdAt":1,"trevassIdentifier":"t","prf":{"alg":"HMAC_SHA256","credWithUv":"AA"}}})",
       "trevass 1 key 0 id t"},
      {"webauthn with undecodable credWithUv has no prf",
       R"({"passkey":{"type":"webauthn","prf":{"alg":"HMAC_SHA256","credWithUv":"%"}}})",
       "webauthn 0 key 0 handle 0"},
      {"other algorithm is kept as read",
       R"({"passkey":{"type":"webauthn","createdAt":-1,"prf":{"alg":"hmac_sha256","credWithUv":"AA"}}})",
       "webauthn -1 key 0 handle 0 prf hmac_sha256 1"},
      {"creation time past 2^63 - 1 reads as 0",
       R"({"passkey":{"type":"webauthn","createdAt":9223372036854775808}})",
       "webauthn 0 key 0 handle 0"},
      {"other type", R"({"passkey":{"type":"hardware","createdAt":3}})", "other 3"},
      {"no type, no passkey", R"({"passkey":{"createdAt":3}})", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ItemDetails details = read(c.input);
    EXPECT_EQ(described(details.passkey()), c.passkey);
    // Never written again: the passkey stays as stored.
    EXPECT_EQ(written(details), text_of(object_of(c.input)));
  }
}

TEST_F(DetailsTest, DocumentAttributes) {
  const std::string key =
      R"({"alg":"A256GCM","kid":"k","k":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"})";
  // Combines values that read with ones that do not. The nonce is 16 characters of standard
  // base64, thus 12 bytes; the size -1 cannot be held unsigned; fileName is missing; and the
  // signing key has an unknown alg.
  const std::string input = R"({"documentAttributes":{"x":1,"nonce":"+/+/+/+/+/+/+/+/",)"
                            R"("documentId":"","encryptedSize":12,"unencryptedSize":-1,)"
                            R"("integrityHash":"AQID","signingKey":{"alg":"bad"},)"
                            R"("encryptionKey":)" +
                            key + "}}";
  const ItemDetails details = read(input);
  // What does not read is logged once, when the details are read.
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             warn("invalid alg value for json key: signingKey")}));
  const std::optional<DocumentAttributes> attributes = details.document_attributes();
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->file_name, "");
  ASSERT_TRUE(attributes->document_id);
  // An empty documentId that is stored still gives an identifier, one with empty text; only a
  // missing key would give none.
  EXPECT_EQ(attributes->document_id->text(), "");
  // The stored -1 reads as 0 and does not make the attributes unreadable.
  EXPECT_EQ(attributes->unencrypted_size, 0u);
  EXPECT_EQ(attributes->encrypted_size, 12u);
  EXPECT_EQ(attributes->integrity_hash, (std::vector<std::uint8_t>{1, 2, 3}));
  // A key object that does not read leaves only its own member empty; the encryption key beside it
  // is still there.
  EXPECT_FALSE(attributes->signing_key);
  EXPECT_TRUE(attributes->encryption_key);
  // Asks a second time so that the log check below proves that the accessor reports nothing
  // itself.
  EXPECT_TRUE(details.document_attributes());
  EXPECT_TRUE(logs().empty());
  EXPECT_EQ(written(details), text_of(object_of(input)));
}

TEST_F(DetailsTest, ItemCopiesAreIndependent) {
  // Designated initializers have to follow the declaration order of the members. Both overview and
  // details hold an element that does not read (5 and 7), so the copy has to carry those as well.
  Item item{.metadata = {.uuid = zq_uuid::Uuid<zq_uuid::Item>("i"),
                         .category = zq_q4_schema::categories::Category::from("001"),
                         .created_at = 1,
                         .updated_at = 2,
                         .version = 3,
                         .favorite = false,
                         .state = zq_q4_schema::item::ItemState::Active},
            .overview = ItemOverview::from_raw_parts(
                zq_uuid::Uuid<zq_uuid::Item>("i"),
                object_of(R"({"title":"t","URLs":[{"u":"a","x":1},5],"tags":["x"]})")),
            .details = read(R"({"password":"p","sections":[{"name":"s","fields":[
                                 {"n":"f","k":"string","v":"1"},7]}]})")};
  // The unreadable elements in the literals may log while being read; those records are not what
  // this test checks.
  take_logs();
  Item copy = item;
  copy.overview.set_title("changed");
  copy.overview.mutable_urls()[0].set_label("changed");
  copy.overview.mutable_urls().push_back(ItemUrl::new_("b", "", ItemUrlMode::Default));
  copy.overview.set_tags({"x", "y"});
  // Reaches through section, field and value, so a copy that shared any of these levels would
  // alter the original too.
  copy.details.mutable_sections()[0].mutable_fields()[0].set_value(SectionFieldValue::String{"2"});
  copy.details.set_password(std::nullopt);

  EXPECT_EQ(item.overview.title(), "t");
  // Compares the stored object, not just the accessors: the label set on the copy must not have
  // added a key here.
  EXPECT_EQ(text_of(zq_json::Value(item.overview.urls()[0].json())), R"({"u":"a","x":1})");
  EXPECT_EQ(item.overview.urls().size(), 1u);
  EXPECT_EQ(item.overview.unrecognized_urls().size(), 1u);
  EXPECT_EQ(item.overview.tags().size(), 1u);
  EXPECT_EQ(item.details.sections()[0].fields()[0].value().to_string().view(), "1");
  EXPECT_EQ(item.details.sections()[0].unrecognized_fields().size(), 1u);
  EXPECT_EQ(item.details.password(), "p");
  EXPECT_EQ(copy.metadata.uuid, item.metadata.uuid);
}

}  // namespace
}  // namespace zq_model_item
