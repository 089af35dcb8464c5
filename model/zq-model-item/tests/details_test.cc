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
  static ItemDetails read(const std::string& text) {
    return ItemDetails::from_raw_parts(object_of(text));
  }
  static std::string written(const ItemDetails& details, const std::string& into = "{}") {
    zq_json::Object object = object_of(into);
    EXPECT_TRUE(json::save_details(object, details).has_value());
    return text_of(object);
  }
};

TEST_F(DetailsTest, EmptyObjectReadsAsNothingAndWritesEmpty) {
  const ItemDetails details = read("{}");
  EXPECT_FALSE(details.notes_plain || details.password || details.passkey || details.html_form ||
               details.document_attributes);
  EXPECT_TRUE(details.password_history.empty() && details.login_fields.empty() &&
              details.sections.empty() && details.unrecognized_sections.empty());
  EXPECT_EQ(written(details), "{}");
}

TEST_F(DetailsTest, RoundTripWritesTheModelKeysInTheirOrder) {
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
  EXPECT_EQ(details.notes_plain, "");
  EXPECT_EQ(details.password, "pw");
  ASSERT_EQ(details.password_history.size(), 1u);
  EXPECT_EQ(details.password_history[0].value(), "old");
  ASSERT_EQ(details.login_fields.size(), 2u);
  EXPECT_EQ(details.login_fields[0].designation(), "username");
  EXPECT_EQ(details.login_fields[1].designation(), std::nullopt);
  EXPECT_EQ(details.html_form->html_action, "/a");
  EXPECT_EQ(details.html_form->html_id, std::nullopt);
  EXPECT_TRUE(logs().empty());

  // Written back over what was read: exactly the object read; a change
  // changes its own value only.
  ASSERT_TRUE(json::write_details(details).has_value());
  EXPECT_EQ(text_of(*json::write_details(details)), text_of(object_of(input)));
  ItemDetails changed = details;
  changed.password = "new";
  changed.login_fields[0].set_value("you");
  EXPECT_EQ(
      text_of(*json::write_details(changed)),
      R"({"unknown":1,"documentAttributes":{"fileName":"f","nonce":"AAAAAAAAAAAAAAAA"},)"
      R"("sections":[{"name":"s","title":"S"}],"htmlForm":{"htmlAction":"/a","htmlID":5,"extra":1},)"
      R"("fields":[{"value":"you","designation":"username","x":1},{"type":"P","designation":""}],)"
      R"("passkey":{"type":"webauthn","createdAt":5,"privateKey":"AQID","userHandle":"BA",)"
      R"("prf":{"alg":"HMAC-SHA256","credWithUv":"+/8="}},)"
      R"("passwordHistory":[{"value":"old","time":3,"x":1}],"password":"new","notesPlain":""})");

  // Written into a fresh object, the keys come in the writer's order;
  // history entries and login fields are their objects.
  EXPECT_EQ(
      written(details),
      R"({"notesPlain":"","password":"pw","passwordHistory":[{"value":"old","time":3,"x":1}],)"
      R"("passkey":{"type":"webauthn","createdAt":5,"privateKey":"AQID","userHandle":"BA",)"
      R"("prf":{"alg":"HMAC_SHA256","credWithUv":"-_8"}},)"
      R"("fields":[{"value":"me","designation":"username","x":1},{"type":"P","designation":""}],)"
      R"("htmlForm":{"htmlAction":"/a"},)"
      R"("sections":[{"name":"s","title":"S"}],"documentAttributes":{"fileName":"f",)"
      R"("unencryptedSize":0,"encryptedSize":0,"integrityHash":"","nonce":"AAAAAAAAAAAAAAAA"}})");
}

TEST_F(DetailsTest, ScalarKeys) {
  struct Case {
    const char* input;
    const char* output;
  };
  const std::vector<Case> cases = {
      {R"({"notesPlain":"","password":"p"})", R"({"notesPlain":"","password":"p"})"},
      {R"({"notesPlain":5,"password":null})", "{}"},
      {R"({"htmlForm":{"extra":1}})", R"({"htmlForm":{}})"},
      {R"({"htmlForm":"form"})", "{}"},
      {R"({"htmlForm":{"htmlAction":"a","htmlMethod":"m","htmlID":"i","htmlName":"n"}})",
       R"({"htmlForm":{"htmlName":"n","htmlMethod":"m","htmlID":"i","htmlAction":"a"}})"},
      {R"({"documentAttributes":{"nonce":"AAAAAAAAAAAAAAAAAA"}})", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(written(read(c.input)), c.output);
  }
}

TEST_F(DetailsTest, BadPasswordHistoryAndLoginFieldsAreLoggedAndDropped) {
  const ItemDetails details = read(R"({
    "passwordHistory":[{"value":"a","time":1.5},{"value":"b","time":"12"},5,{"time":-7},
                       {"value":"c","time":9223372036854775808}],
    "fields":[{"designation":"password"},"x",{"name":"n","designation":""},{"value":1,"id":"i"}]})");
  ASSERT_EQ(details.password_history.size(), 1u);
  EXPECT_EQ(details.password_history[0].value(), "");
  EXPECT_EQ(details.password_history[0].time(), -7);
  ASSERT_EQ(details.unrecognized_password_history.size(), 4u);
  EXPECT_EQ(details.unrecognized_password_history.entries[3].index, 4u);
  ASSERT_EQ(details.login_fields.size(), 2u);
  EXPECT_EQ(details.login_fields[0].name(), "n");
  EXPECT_EQ(details.login_fields[0].designation(), std::nullopt);
  EXPECT_EQ(details.login_fields[1].value(), "");
  ASSERT_EQ(details.unrecognized_login_fields.size(), 2u);
  EXPECT_EQ(details.unrecognized_login_fields.entries[0].index, 0u);
  EXPECT_EQ(details.unrecognized_login_fields.entries[1].index, 1u);
  const auto bad_time = warn("invalid time value for PasswordHistory item");
  const auto bad_history = warn("unable to load invalid PasswordHistory object data");
  const auto bad_field = warn("unable to load LoginField as object");
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             bad_time, bad_history, bad_time, bad_history, bad_history, bad_time,
                             bad_history, bad_field, bad_field}));
}

TEST_F(DetailsTest, HistoryAndLoginFieldsAreWrittenAsTheirObjectsInListOrder) {
  ItemDetails details = read(R"({"passwordHistory":[
      {"value":"a","time":1,"x":1},{"value":"b","time":2},{"bad":true},{"value":"d","time":4}]})");
  ASSERT_EQ(details.password_history.size(), 3u);  // a, b, d
  take_logs();
  details.password_history.erase(details.password_history.begin() + 1);  // drop b
  details.password_history.push_back(PasswordHistory::new_("new", 5));
  // The element that does not read keeps its place; a removed entry goes
  // with its keys.
  EXPECT_EQ(text_of(*json::write_details(details)),
            R"({"passwordHistory":[{"value":"a","time":1,"x":1},{"value":"d","time":4},)"
            R"({"bad":true},{"value":"new","time":5}]})");
  details.password_history.clear();
  EXPECT_EQ(text_of(*json::write_details(details)), R"({"passwordHistory":[{"bad":true}]})");
  EXPECT_TRUE(logs().empty());

  // Login fields are their objects: a changed key changes in place, a
  // removed field goes with its keys, and an entry that does not read keeps
  // its place.
  const std::string with_fields = R"({"fields":[{"id":"u","value":"1","designation":"username",)"
                                  R"("z":0},7,{"id":"p","value":"2"}],"x":1})";
  ItemDetails fields = read(with_fields);
  take_logs();
  fields.login_fields[0].set_designation(std::nullopt);
  fields.login_fields[0].set_value("one");
  fields.login_fields.pop_back();
  EXPECT_EQ(text_of(*json::write_details(fields)),
            R"({"fields":[{"id":"u","value":"one","z":0},7],"x":1})");
  fields.unrecognized_login_fields.entries.clear();
  fields.login_fields.clear();
  EXPECT_EQ(text_of(*json::write_details(fields)), R"({"x":1})");
}

TEST_F(DetailsTest, Passkeys) {
  struct Case {
    const char* name;
    const char* input;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"trevass ignores prf",
       R"({"passkey":{"type":"trevass","createdAt":1,"trevassIdentifier":"t","prf":{"alg":"HMAC_SHA256","credWithUv":"AA"}}})",
       R"({"passkey":{"type":"trevass","createdAt":1,"privateKey":"","userHandle":"","trevassIdentifier":"t"}})"},
      {"webauthn with undecodable credWithUv has no prf",
       R"({"passkey":{"type":"webauthn","prf":{"alg":"HMAC_SHA256","credWithUv":"%"}}})",
       R"({"passkey":{"type":"webauthn","createdAt":0,"privateKey":"","userHandle":""}})"},
      {"other algorithm is kept as read",
       R"({"passkey":{"type":"webauthn","createdAt":-1,"prf":{"alg":"hmac_sha256","credWithUv":"AA"}}})",
       R"({"passkey":{"type":"webauthn","createdAt":-1,"privateKey":"","userHandle":"","prf":{"alg":"hmac_sha256","credWithUv":"AA"}}})"},
      {"creation time past 2^63 - 1 reads as 0",
       R"({"passkey":{"type":"webauthn","createdAt":9223372036854775808}})",
       R"({"passkey":{"type":"webauthn","createdAt":0,"privateKey":"","userHandle":""}})"},
      {"other type is not written", R"({"passkey":{"type":"hardware","createdAt":3}})", "{}"},
      {"no type, no passkey", R"({"passkey":{"createdAt":3}})", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(read(c.input)), c.output);
  }

  const ItemDetails other = read(R"({"passkey":{"type":"hardware","createdAt":3}})");
  ASSERT_TRUE(other.passkey);
  EXPECT_EQ(std::get<Passkey::Other>(other.passkey->value).created_at, 3);
  // Written over an object that holds a passkey, an Other passkey leaves it.
  EXPECT_EQ(written(other, R"({"passkey":{"type":"hardware","k":1}})"),
            R"({"passkey":{"type":"hardware","k":1}})");
  // A webauthn passkey written over one with a prf that it lacks removes it.
  const ItemDetails no_prf = read(R"({"passkey":{"type":"webauthn","createdAt":2}})");
  EXPECT_EQ(
      written(no_prf, R"({"passkey":{"prf":{"alg":"x"},"extra":1}})"),
      R"({"passkey":{"userHandle":"","extra":1,"type":"webauthn","createdAt":2,"privateKey":""}})");
}

TEST_F(DetailsTest, DocumentAttributes) {
  const std::string key =
      R"({"alg":"A256GCM","kid":"k","k":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"})";
  const ItemDetails details = read(R"({"documentAttributes":{"x":1,"nonce":"+/+/+/+/+/+/+/+/",)"
                                   R"("documentId":"","encryptedSize":12,"unencryptedSize":-1,)"
                                   R"("integrityHash":"AQID","signingKey":{"alg":"bad"},)"
                                   R"("encryptionKey":)" +
                                   key + "}}");
  ASSERT_TRUE(details.document_attributes);
  const DocumentAttributes& attributes = *details.document_attributes;
  EXPECT_EQ(attributes.file_name, "");
  ASSERT_TRUE(attributes.document_id);
  EXPECT_EQ(attributes.document_id->text(), "");
  EXPECT_EQ(attributes.unencrypted_size, 0u);
  EXPECT_EQ(attributes.encrypted_size, 12u);
  EXPECT_EQ(attributes.integrity_hash, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_FALSE(attributes.signing_key);
  EXPECT_TRUE(attributes.encryption_key);
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             warn("invalid alg value for json key: signingKey")}));
  // Keys already present keep their places; the removed signing key's place
  // is taken by the last key.
  EXPECT_EQ(written(details, R"({"documentAttributes":{"x":1,"signingKey":{},"nonce":"old"}})"),
            R"({"documentAttributes":{"x":1,"integrityHash":"AQID","nonce":"-_-_-_-_-_-_-_-_",)"
            R"("fileName":"","documentId":"","unencryptedSize":0,"encryptedSize":12,)"
            R"("encryptionKey":{"kty":"oct","kid":"k","alg":"A256GCM",)"
            R"("k":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8","ext":true,)"
            R"("key_ops":["encrypt","decrypt"]}}})");
}

TEST_F(DetailsTest, ItemCopiesAreIndependent) {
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
  take_logs();
  Item copy = item;
  copy.overview.set_title("changed");
  copy.overview.mutable_urls()[0].set_label("changed");
  copy.overview.mutable_urls().push_back(ItemUrl::new_("b", "", ItemUrlMode::Default));
  copy.overview.set_tags({"x", "y"});
  copy.details.sections[0].fields[0].set_value(SectionFieldValue::String{"2"});
  copy.details.sections[0].unrecognized_fields.entries.clear();
  copy.details.password.reset();

  EXPECT_EQ(item.overview.title(), "t");
  EXPECT_EQ(text_of(zq_json::Value(item.overview.urls()[0].json())), R"({"u":"a","x":1})");
  EXPECT_EQ(item.overview.urls().size(), 1u);
  EXPECT_EQ(item.overview.unrecognized_urls().size(), 1u);
  EXPECT_EQ(item.overview.tags().size(), 1u);
  EXPECT_EQ(item.details.sections[0].fields[0].value().to_string(), "1");
  EXPECT_EQ(item.details.sections[0].unrecognized_fields.size(), 1u);
  EXPECT_EQ(item.details.password, "p");
  EXPECT_EQ(copy.metadata.uuid, item.metadata.uuid);
}

}  // namespace
}  // namespace zq_model_item
