/*
 * Checks how the fields and sections of an item's details read from JSON and are written back. Two
 * results are kept apart: a field or section held as read must come out as the object it came
 * from, while new or changed values take the writers' normal form, so many cases carry both an
 * input and an expected output. Field tests read single objects through json::read_section_field;
 * section tests go through ItemDetails and compare its "sections" alone. Log records gather in the
 * fixture, and their order counts.
 */
#include "model/zq-model-item/section.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/zq-model-item/details.h"
#include "model/zq-model-item/tests/test_support.h"

namespace zq_model_item {
namespace {

using testing_support::object_of;
using testing_support::text_of;
using testing_support::value_of;
using Kind = SectionFieldValue::Kind;

class SectionTest : public testing_support::ItemJsonTest {
 protected:
  // Reads one field object; fails the test when it does not load.
  SectionField read_field(const std::string& text) {
    zq_json::Value entry = value_of(text);
    auto field = json::read_section_field(entry);
    // A failed read is reported without ending the test, and the caller then gets an empty field,
    // so an empty optional is not dereferenced. Later checks in the same case may fail as a
    // result.
    EXPECT_TRUE(field.has_value()) << text;
    return field ? *field : SectionField{};
  }
  // Gives the text of the field's whole object, so unknown keys and key order are compared too.
  static std::string written(const SectionField& field) { return text_of(field.json()); }
  // Keeps absent and empty apart: nullopt stays nullopt, while "" becomes an empty view, which the
  // clipboard filter case expects to be written as "". The view points into `text`, which must
  // live until the setter has used it.
  static std::optional<std::string_view> view_of(const std::optional<OpaqueString>& text) {
    if (!text) return std::nullopt;
    return text->view();
  }
  // A new field with everything `field` reads as: what the writers make of
  // the values read.
  static SectionField rewritten(const SectionField& field) {
    SectionField fresh = SectionField::new_(field.id(), field.title(), field.value());
    // The expected texts list the keys of "a" and of "inputTraits" in the order of these calls:
    // guarded, clipboardFilter, multiline, generate, placeholder, then keyboard, autocorrection,
    // autocapitalization.
    fresh.set_guarded(field.guarded());
    fresh.set_clipboard_filter(view_of(field.clipboard_filter()));
    fresh.set_multiline(field.multiline());
    fresh.set_generate_off(field.generate_off());
    fresh.set_placeholder(view_of(field.placeholder()));
    fresh.set_keyboard(field.keyboard());
    fresh.set_autocorrection(field.autocorrection());
    fresh.set_autocapitalization(field.autocapitalization());
    return fresh;
  }
  // The field read and written unchanged must be the input; gives what the
  // writers make of the values read.
  std::string field_round_trip(const std::string& text) {
    const SectionField field = read_field(text);
    EXPECT_EQ(written(field), text_of(object_of(text)));
    return written(rewritten(field));
  }

  // The "sections" of the details written.
  static std::string details_written(const ItemDetails& details) {
    // Copies one key out, so the other keys of the details stay out of the comparison. When
    // "sections" was not written the result is "{}", which is how a removed array shows.
    const zq_json::Object written = json::write_details(details);
    zq_json::Object sections;
    if (const zq_json::Value* value = written.find("sections")) sections.set("sections", *value);
    return text_of(sections);
  }
};

// "k" does not settle the kind alone. A "concealed" field with the id TOTP_abc is a Totp and a
// "string" field with the id ccnum is a CreditCardNumber, while "TOT", "totp_x", "ccnu" and
// "CCNUM" show that a shorter id or another letter case leaves the plain kind. A value that does
// not read keeps its kind and loses just the value.
TEST_F(SectionTest, EveryKindReadsDisplaysAndWritesBack) {
  struct Case {
    std::string field;  // without "n" and "t"
    std::string id;
    Kind kind;
    // Empty when the value does not read, and also for kinds without a single text to show, such
    // as an address or an SSO login. A file shows its name and a formatted text its content.
    std::string display;
    // The writers' form may differ from the input: address keys come in a fixed order without the
    // unknown ones, the content type "TEXT" becomes "quill-delta", and a file that gave no sizes
    // gets zeros. An SSO login with an incomplete item keeps its provider and drops the item.
    std::string output;  // "k" and "v" of a new field holding the value read
  };
  // A date may be a number or text, so "+12" gives 12; 1.5, "1 2" and 9223372036854775808, one
  // above the largest signed 64-bit value, do not read. A month and year without a century gets
  // 2000 added: 2512 is year 25, month 12, giving 202512, and 5 is year 0, month 5, giving 200005.
  // 199901 is already complete. 99912 has a three-digit year and 201213 a month 13, so neither
  // reads.
  const std::vector<Case> cases = {
      {R"("k":"concealed","v":"pw")", "pass", Kind::Concealed, "pw", R"("k":"concealed","v":"pw")"},
      {R"("k":"concealed","v":"otpauth://x")", "TOTP_abc", Kind::Totp, "otpauth://x",
       R"("k":"concealed","v":"otpauth://x")"},
      {R"("k":"concealed","v":"s")", "TOT", Kind::Concealed, "s", R"("k":"concealed","v":"s")"},
      {R"("k":"concealed","v":"s")", "totp_x", Kind::Concealed, "s", R"("k":"concealed","v":"s")"},
      {R"("k":"string","v":"4111")", "ccnum", Kind::CreditCardNumber, "4111",
       R"("k":"string","v":"4111")"},
      {R"("k":"string","v":"x")", "ccnu", Kind::String, "x", R"("k":"string","v":"x")"},
      {R"("k":"string","v":"x")", "CCNUM", Kind::String, "x", R"("k":"string","v":"x")"},
      {R"("k":"cctype","v":"visa")", "t", Kind::CreditCardType, "visa",
       R"("k":"cctype","v":"visa")"},
      {R"("k":"gender","v":"g")", "g", Kind::Gender, "g", R"("k":"gender","v":"g")"},
      {R"("k":"menu","v":"m")", "m", Kind::Menu, "m", R"("k":"menu","v":"m")"},
      {R"("k":"phone","v":"1")", "p", Kind::Phone, "1", R"("k":"phone","v":"1")"},
      {R"("k":"URL","v":"https://u")", "u", Kind::Url, "https://u", R"("k":"URL","v":"https://u")"},
      {R"("k":"email","v":"a@b")", "e", Kind::Email, "a@b", R"("k":"email","v":"a@b")"},
      {R"("k":"sshKey","v":"key")", "s", Kind::SshKey, "key", R"("k":"sshKey","v":"key")"},
      {R"("k":"reference","v":"item9")", "r", Kind::Reference, "item9",
       R"("k":"reference","v":"item9")"},
      {R"("k":"reference")", "r", Kind::Reference, "", R"("k":"reference")"},
      {R"("k":"string","v":5)", "s", Kind::String, "", R"("k":"string")"},
      {R"("k":"phone","v":{"a":1})", "p", Kind::Phone, "", R"("k":"phone")"},
      {R"("k":"date","v":"-1700000000")", "d", Kind::Date, "-1700000000",
       R"("k":"date","v":-1700000000)"},
      {R"("k":"date","v":"+12")", "d", Kind::Date, "12", R"("k":"date","v":12)"},
      {R"("k":"date","v":1700000000)", "d", Kind::Date, "1700000000",
       R"("k":"date","v":1700000000)"},
      {R"("k":"date","v":1.5)", "d", Kind::Date, "", R"("k":"date")"},
      {R"("k":"date","v":"1 2")", "d", Kind::Date, "", R"("k":"date")"},
      {R"("k":"date","v":9223372036854775808)", "d", Kind::Date, "", R"("k":"date")"},
      {R"("k":"monthYear","v":"2512")", "my", Kind::MonthYear, "202512",
       R"("k":"monthYear","v":202512)"},
      {R"("k":"monthYear","v":2512)", "my", Kind::MonthYear, "202512",
       R"("k":"monthYear","v":202512)"},
      {R"("k":"monthYear","v":5)", "my", Kind::MonthYear, "200005",
       R"("k":"monthYear","v":200005)"},
      {R"("k":"monthYear","v":112)", "my", Kind::MonthYear, "200112",
       R"("k":"monthYear","v":200112)"},
      {R"("k":"monthYear","v":199901)", "my", Kind::MonthYear, "199901",
       R"("k":"monthYear","v":199901)"},
      {R"("k":"monthYear","v":99912)", "my", Kind::MonthYear, "", R"("k":"monthYear")"},
      {R"("k":"monthYear","v":201213)", "my", Kind::MonthYear, "", R"("k":"monthYear")"},
      {R"("k":"monthYear","v":-5)", "my", Kind::MonthYear, "", R"("k":"monthYear")"},
      {R"("k":"monthYear","v":4294967296)", "my", Kind::MonthYear, "", R"("k":"monthYear")"},
      {R"("k":"address","v":{"zip":"z","street":"s","x":1,"city":3})", "a", Kind::Address, "",
       R"("k":"address","v":{"street":"s","zip":"z"})"},
      {R"("k":"address","v":{"x":1})", "a", Kind::Address, "", R"("k":"address")"},
      {R"("k":"address","v":"text")", "a", Kind::Address, "", R"("k":"address")"},
      {R"("k":"formattedText","v":{"content":"c","contentType":"text","htmlDisplayValue":""})", "f",
       Kind::FormattedText, "c", R"("k":"formattedText","v":{"content":"c","contentType":"text"})"},
      {R"("k":"formattedText","v":{"content":"c","contentType":"TEXT","plainTextDisplayValue":"p"})",
       "f", Kind::FormattedText, "c",
       R"("k":"formattedText","v":{"content":"c","contentType":"quill-delta","plainTextDisplayValue":"p"})"},
      {R"("k":"formattedText","v":{"contentType":"text"})", "f", Kind::FormattedText, "",
       R"("k":"formattedText")"},
      {R"("k":"ssoLogin","v":{"provider":"github","item":{"vaultUuid":"v","itemUuid":"i"},"x":1})",
       "sso", Kind::SsoLogin, "",
       R"("k":"ssoLogin","v":{"provider":"github","item":{"vaultUuid":"v","itemUuid":"i"}})"},
      {R"("k":"ssoLogin","v":{"provider":"Mine","item":{"vaultUuid":"v"}})", "sso", Kind::SsoLogin,
       "", R"("k":"ssoLogin","v":{"provider":"Mine"})"},
      {R"("k":"ssoLogin","v":{"provider":""})", "sso", Kind::SsoLogin, "",
       R"("k":"ssoLogin","v":{})"},
      {R"("k":"ssoLogin","v":{"item":{}})", "sso", Kind::SsoLogin, "", R"("k":"ssoLogin")"},
      {R"("k":"managedApplication","v":{"applicationUuid":"app","email":"e","loginInitiationUrl":""})",
       "ma", Kind::ManagedApplication, "",
       R"("k":"managedApplication","v":{"applicationUuid":"app","email":"e"})"},
      {R"("k":"file","v":{"fileName":"doc.pdf","nonce":"AAAAAAAAAAAAAAAA"})", "file", Kind::File,
       "doc.pdf",
       R"("k":"file","v":{"fileName":"doc.pdf","unencryptedSize":0,"encryptedSize":0,"integrityHash":"","nonce":"AAAAAAAAAAAAAAAA"})"},
      {R"("k":"file","v":{"fileName":"doc.pdf","nonce":"AAAAAAAAAAAAAAAAAA"})", "file", Kind::File,
       "", R"("k":"file")"},
      {R"("k":"newKind","v":{"deep":[1]},"extra":true)", "x", Kind::Unknown, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field + " id " + c.id);
    // The id is part of the input because the kind can depend on it.
    const std::string input = R"({"t":"T","n":")" + c.id + R"(",)" + c.field + "}";
    const SectionField field = read_field(input);
    EXPECT_EQ(field.id(), c.id);
    EXPECT_EQ(field.title(), "T");
    EXPECT_EQ(field.kind(), c.kind);
    // The kind is asked of the field and of its value; the two must agree even when "v" does not
    // read.
    EXPECT_EQ(field.value().kind(), c.kind);
    EXPECT_EQ(field.value().to_string().view(), c.display);
    // Held as read: written back unchanged, whatever the writers would make
    // of it; a field made new with the value read is written as the writers
    // make it.
    EXPECT_EQ(written(field), text_of(object_of(input)));
    // An unknown kind gives a new field neither "k" nor "v", so its empty `output` must drop the
    // comma as well.
    EXPECT_EQ(written(rewritten(field)),
              R"({"t":"T","n":")" + c.id + R"(")" + (c.output.empty() ? "" : ",") + c.output + "}");
  }
  // Dates, addresses and file nonces that do not read are silent, unlike a managed application
  // that lacks its uuid.
  EXPECT_TRUE(logs().empty());
}

// Each result is compared as a whole object, so an edit that touched a neighbouring key, or moved
// one, would show as well as a wrong value.
TEST_F(SectionTest, EditsWriteOnlyTheKeysTheyChangeInPlace) {
  struct Case {
    const char* name;
    std::string field;
    std::function<void(SectionField&)> edit;
    std::string output;
  };
  // "+12" is not the form the writers use, so a needless rewrite would turn it into the number 12
  // and be noticed. The mixed key order and the unknown "x" and "y" show whether the object was
  // kept or rebuilt.
  const std::string date = R"({"x":0,"v":"+12","n":"d","k":"date","t":"T","a":{"y":1}})";
  // Removing a key moves the object's last key into the gap. That is why "a" stands right behind
  // "x" in the case of the empty text: x, v, n, k, t, a becomes x, a, n, k, t.
  const std::vector<Case> cases = {
      {"the values read, set again, write nothing (not even the normal forms)", date,
       [](SectionField& f) {
         // The value read is 12, so setting it is no change and the stored text "+12" stays.
         f.set_value(f.value());
         f.set_title(f.title());
         f.set_id(f.id());
         f.set_guarded(f.guarded());
         f.set_keyboard(f.keyboard());
       },
       date},
      {"a changed value replaces 'v' at its place", date,
       [](SectionField& f) { f.set_value(SectionFieldValue::Date{13}); },
       R"({"x":0,"v":13,"n":"d","k":"date","t":"T","a":{"y":1}})"},
      {"a new kind rewrites 'k' and 'v' at their places", date,
       [](SectionField& f) { f.set_value(SectionFieldValue::Concealed{"pw"}); },
       R"({"x":0,"v":"pw","n":"d","k":"concealed","t":"T","a":{"y":1}})"},
      {"an empty text removes 'v'", date,
       [](SectionField& f) { f.set_value(SectionFieldValue::String{""}); },
       R"({"x":0,"a":{"y":1},"n":"d","k":"string","t":"T"})"},
      {"a missing title is appended", R"({"n":"a","k":"string","v":"1"})",
       [](SectionField& f) { f.set_title("A"); }, R"({"n":"a","k":"string","v":"1","t":"A"})"},
      {"attributes join the object's own 'a' and leave it as they came",
       R"({"n":"a","k":"string","a":{"y":1}})",
       [](SectionField& f) {
         // "guarded" is added as "yes" and then taken out again, which leaves "y" and the new
         // placeholder. In the next case "guarded" is the one key of "a", so "a" goes with it.
         f.set_guarded(true);
         f.set_placeholder("p");
         f.set_guarded(false);
       },
       R"({"n":"a","k":"string","a":{"y":1,"placeholder":"p"}})"},
      {"an emptied 'a' goes", R"({"n":"a","k":"string","a":{"guarded":"yes"},"z":2})",
       [](SectionField& f) { f.set_guarded(false); }, R"({"n":"a","k":"string","z":2})"},
      {"unknown kinds are left alone", R"({"n":"a","k":"new","v":{"q":1}})",
       [](SectionField& f) { f.set_value(SectionFieldValue()); },
       R"({"n":"a","k":"new","v":{"q":1}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case edits a field read afresh, so no edit sees what another one did.
    SectionField field = read_field(c.field);
    c.edit(field);
    EXPECT_EQ(written(field), c.output);
  }
}

// The application uuid is the one part this kind cannot do without: if it is missing, or "v" is
// not an object, the field reads as Unknown and logs one error. Phone and date fields, by
// contrast, keep their kind when "v" does not read.
TEST_F(SectionTest, ManagedApplicationThatDoesNotReadBecomesUnknown) {
  struct Case {
    // Brings its own leading comma. An empty text leaves "v" out altogether, which the log message
    // calls a null.
    const char* v;
    std::vector<testing_support::LoggedRecord> logs;
  };
  const std::vector<Case> cases = {
      {R"(,"v":{"email":"e"})",
       {error("Failed to load application UUID for managed application field")}},
      {R"(,"v":[1])",
       {error("Failed to deserialize a managed application field value - 'v' could not be "
              "represented as a array")}},
      {"",
       {error("Failed to deserialize a managed application field value - 'v' could not be "
              "represented as a null")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    const std::string input =
        std::string(R"({"k":"managedApplication","n":"m","t":"")") + c.v + "}";
    const SectionField field = read_field(input);
    EXPECT_EQ(field.kind(), Kind::Unknown);
    EXPECT_EQ(field.value().kind(), Kind::Unknown);
    // Taken after kind() and value(), so the single record also shows that those two calls do not
    // log the failure again.
    EXPECT_EQ(take_logs(), c.logs);
    // Reading as Unknown loses nothing: "k" and "v" are still written as they came.
    EXPECT_EQ(written(field), text_of(object_of(input)));
  }
  // With the uuid present the kind holds. The email is a number and the login URL is missing, and
  // each costs one error, in that order.
  const SectionField partial = read_field(
      R"({"k":"managedApplication","n":"m","t":"","v":{"applicationUuid":"a","email":1}})");
  EXPECT_EQ(partial.kind(), Kind::ManagedApplication);
  EXPECT_EQ(partial.value().kind(), Kind::ManagedApplication);
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             error("Failed to load email for managed application field"),
                             error("Failed to load login initiation url for managed application "
                                   "field")}));
}

// Settings that equal the default are not written for a new field: guarded "no", autocorrection
// "default" and keyboard "Qwerty" all vanish, and "a" or "inputTraits" is left out when nothing
// remains in it. An empty clipboardFilter is a value of its own and stays.
TEST_F(SectionTest, AttributesAndInputTraits) {
  struct Case {
    const char* name;
    std::string extra;
    // Brings its own leading comma; empty means that the new field has neither "a" nor
    // "inputTraits".
    std::string output;
  };
  // A trait may be a word or an object with one key: {"no":null} reads as "no", but {"URL":1},
  // whose value is not null, leaves the keyboard at its default. Letter case counts, so "words"
  // reads as the default capitalization.
  const std::vector<Case> cases = {
      {"guarded no is removed with its empty object", R"("a":{"guarded":"no"})", ""},
      {"all attributes",
       R"("a":{"x":1,"guarded":"yes","multiline":"yes","generate":"off","clipboardFilter":"","placeholder":"p"})",
       R"(,"a":{"guarded":"yes","clipboardFilter":"","multiline":"yes","generate":"off","placeholder":"p"})"},
      {"attributes that are not strings", R"("a":{"guarded":true,"placeholder":3})", ""},
      {"a that is not an object is dropped", R"("a":"yes")", ""},
      {"default traits are removed",
       R"("inputTraits":{"autocorrection":"default","keyboard":"Qwerty"})", ""},
      {"capitalization in another case reads as default",
       R"("inputTraits":{"autocapitalization":"words","keyboard":"URL"})",
       R"(,"inputTraits":{"keyboard":"URL"})"},
      {"traits as one-key objects",
       R"("inputTraits":{"autocorrection":{"no":null},"autocapitalization":"none","keyboard":{"URL":1}})",
       R"(,"inputTraits":{"autocorrection":"no","autocapitalization":"none"})"},
      {"other keys of inputTraits stay",
       R"("inputTraits":{"k":1,"keyboard":"NumberPad","autocorrection":"yes","autocapitalization":"AllCharacters"})",
       R"(,"inputTraits":{"keyboard":"NumberPad","autocorrection":"yes","autocapitalization":"AllCharacters"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two checks in one: the helper compares the untouched field with its input, and the text it
    // returns is compared here.
    EXPECT_EQ(field_round_trip(R"({"t":"","n":"f","k":"string",)" + c.extra + "}"),
              R"({"t":"","n":"f","k":"string")" + c.output + "}");
  }
}

// Some kinds keep part of their value under "a". An RSA key needs its size in "c": 4096 reads,
// while 65536, one more than 16 bits can hold, or a missing size makes the SSH attributes
// unreadable as a whole. An ed25519 key needs no size, and a "c" given with it is ignored.
TEST_F(SectionTest, SshKeyAndEmailProviderAttributes) {
  struct Case {
    const char* name;
    std::string field;
    bool has_attributes;
    std::string output;
  };
  const std::string ssh_keys = R"("privateKey":"pk","publicKey":"pub","fingerprint":"fp")";
  // The two kinds treat extra keys differently when written: the "c" of an ed25519 key type is
  // dropped, whereas the unknown "z" in the provider's data stays. In both, a part that does not
  // read is removed once the value is written, and "a" goes too if it is then empty.
  const std::vector<Case> cases = {
      {"ed25519",
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys +
           R"(,"keyType":{"t":"ed25519","c":5}}})",
       true,
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys + R"(,"keyType":{"t":"ed25519"}}})"},
      {"rsa",
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys +
           R"(,"keyType":{"t":"rsa","c":4096}}})",
       true,
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys +
           R"(,"keyType":{"t":"rsa","c":4096}}})"},
      {"rsa bits too large",
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys +
           R"(,"keyType":{"t":"rsa","c":65536}}})",
       false, R"("k":"sshKey")"},
      {"rsa without bits",
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys + R"(,"keyType":{"t":"rsa"}}})",
       false, R"("k":"sshKey")"},
      {"other key type",
       R"("k":"sshKey","a":{"sshKeyAttributes":{)" + ssh_keys + R"(,"keyType":{"t":"dsa"}},"x":1})",
       false, R"("k":"sshKey","a":{"x":1})"},
      {"ssh attributes on another kind stay", R"("k":"string","a":{"sshKeyAttributes":5})", false,
       R"("k":"string","a":{"sshKeyAttributes":5})"},
      {"fastmail provider",
       R"("k":"email","a":{"provider":{"type":"fastmail","data":{"aliasId":"al","accountId":"ac","z":0}}})",
       true,
       R"("k":"email","a":{"provider":{"type":"fastmail","data":{"aliasId":"al","accountId":"ac","z":0}}})"},
      {"other provider",
       R"("k":"email","a":{"provider":{"type":"mail","data":{"aliasId":"al","accountId":"ac"}}})",
       false, R"("k":"email")"},
      {"provider without data", R"("k":"email","a":{"provider":{"type":"fastmail"}})", false,
       R"("k":"email")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SectionField field = read_field(R"({"t":"","n":"f",)" + c.field + "}");
    bool has_attributes = false;
    // Kept in a variable because the pointers from get_if below point into it, and because it is
    // set on two other fields further down.
    const SectionFieldValue value = field.value();
    // get_if gives null for another kind, so at most one of the two branches runs, and a string
    // field leaves has_attributes false.
    if (const auto* ssh = value.get_if<SectionFieldValue::SshKey>()) {
      has_attributes = ssh->attributes.has_value();
    }
    if (const auto* email = value.get_if<SectionFieldValue::Email>()) {
      has_attributes = email->provider.has_value();
    }
    EXPECT_EQ(has_attributes, c.has_attributes);
    EXPECT_EQ(written(field), text_of(object_of(R"({"t":"","n":"f",)" + c.field + "}")));
    // Setting the value read again writes nothing; setting it on a copy
    // whose kind changed writes the kind's part of "a" in place.
    SectionField same = field;
    same.set_value(value);
    EXPECT_EQ(written(same), written(field));
    // Makes the same field with the kind "menu": cutting at the first comma drops "k" and keeps
    // "a", so `"k":"email","a":{...}` leaves `"a":{...}`. This works only while "k" is the first
    // key of each case and something follows it.
    SectionField rewritten =
        read_field(R"({"t":"","n":"f","k":"menu",)" + c.field.substr(c.field.find(',') + 1) + "}");
    // The kind now differs from the "menu" read, so "k" and the value's part of "a" are written.
    // Other keys of "a" stay, such as "x":1, and so does "sshKeyAttributes" when the value is a
    // plain string.
    rewritten.set_value(value);
    EXPECT_EQ(written(rewritten), R"({"t":"","n":"f",)" + c.output + "}");
  }
}

// Shows the writers' own key order, since no input lies behind these objects: t, n, k, v, a,
// inputTraits for a field, and name, title, fields, attributes for a section. Section "s1" also
// shows that an empty field list and a flag that was not set are left out.
TEST_F(SectionTest, NewFieldsAndSectionsCarryOnlyTheModelKeys) {
  SectionField field = SectionField::new_("id", "Title", SectionFieldValue::Concealed{"v"});
  field.set_guarded(true);
  field.set_keyboard(FieldInputKeyboard::EmailAddress);
  EXPECT_EQ(written(field),
            R"({"t":"Title","n":"id","k":"concealed","v":"v","a":{"guarded":"yes"},)"
            R"("inputTraits":{"keyboard":"EmailAddress"}})");

  // An Unknown value has no word to write for "k", so the field holds its title and id alone; the
  // title is written even when empty.
  const SectionField unknown = SectionField::new_("u", "", SectionFieldValue());
  EXPECT_EQ(written(unknown), R"({"t":"","n":"u"})");

  ItemDetails details;
  details.mutable_sections().push_back(Section::new_("s1", "First"));
  Section second = Section::new_("s2", "");
  second.set_hide_add_another_field(true);
  // The section is filled before it is moved into the details below; after the move it is not used
  // again.
  second.mutable_fields().push_back(
      SectionField::new_("f", "F", SectionFieldValue::Url{"https://x"}));
  details.mutable_sections().push_back(std::move(second));
  EXPECT_EQ(details_written(details),
            R"({"sections":[{"name":"s1","title":"First"},{"name":"s2","title":"",)"
            R"("fields":[{"t":"F","n":"f","k":"URL","v":"https://x"}],)"
            R"("attributes":{"hideAddAnotherField":true}}]})");
}

// The empty id must be written as "n":"" and not left out, because an entry without "n" does not
// read as a field, as the test of the sections shows.
TEST_F(SectionTest, FieldWithAnEmptyIdKeepsItsEmptyId) {
  const SectionField field = SectionField::new_("", "T", SectionFieldValue::String{"x"});
  EXPECT_EQ(written(field), R"({"t":"T","n":"","k":"string","v":"x"})");
}

// Takes one details object through reading, writing, editing and removing. A section reads when it
// has a name or a title, and a field needs its "n". Entries that do not read are kept with their
// index in the stored array, so that they return to their places.
TEST_F(SectionTest, SectionsRoundTripWithUnreadableEntriesInPlace) {
  const std::string input = R"({"uuid":"details-uuid","sections":[
      {"title":"only title","x":1,"fields":[
        {"n":"a","k":"string","v":"1","t":"A"},
        "not a field",
        {"k":"string","v":"no n"},
        {"n":"b","k":"concealed","v":"2"}],
       "attributes":{"hideAddAnotherField":true,"other":1}},
      {"x":"neither name nor title"},
      7,
      {"name":"n","fields":"not an array","attributes":{"hideAddAnotherField":"yes"}}]})";
  const ItemDetails details = ItemDetails::from_raw_parts(object_of(input));
  ASSERT_EQ(details.sections().size(), 2u);
  const Section& first = details.sections()[0];
  // The section has just a title; the missing name reads as empty instead of making the section
  // unreadable.
  EXPECT_EQ(first.name(), "");
  EXPECT_EQ(first.title(), "only title");
  EXPECT_TRUE(first.hide_add_another_field());
  ASSERT_EQ(first.fields().size(), 2u);
  EXPECT_EQ(first.unrecognized_fields().size(), 2u);
  // The flag holds the text "yes", not true, so it reads as false.
  EXPECT_FALSE(details.sections()[1].hide_add_another_field());
  // "fields" is a text here and reads as no fields, yet it must still be written back.
  EXPECT_TRUE(details.sections()[1].fields().empty());
  ASSERT_EQ(details.unrecognized_sections().size(), 2u);
  // The indexes count all the entries of the array, readable or not: the object without name or
  // title is 1 and the 7 is 2.
  EXPECT_EQ(details.unrecognized_sections().entries[0].index, 1u);
  EXPECT_EQ(details.unrecognized_sections().entries[1].index, 2u);
  // The two field warnings come first, as they arise while the first section is read. They name no
  // item, whereas the section warnings carry the "uuid" of the details.
  EXPECT_EQ(take_logs(), (std::vector<testing_support::LoggedRecord>{
                             warn("unable to load invalid SectionField object data"),
                             warn("unable to load invalid SectionField object data"),
                             warn("failed to load Section for item details-uuid"),
                             warn("failed to load Section for item details-uuid"),
                         }));

  // Unchanged, every section and field comes back as read, unreadable
  // entries in their places; reading them again logs nothing.
  EXPECT_EQ(details_written(details),
            R"({"sections":)" + text_of(*object_of(input).find("sections")) + "}");
  EXPECT_TRUE(logs().empty());

  // A changed section changes its own keys only: a flag that is no longer
  // true is removed and its "attributes" object stays; a changed field gets
  // the model's keys, its neighbours stay as read.
  ItemDetails changed = details;
  // Just the first section has the flag set. The "yes" of the other one is not touched and stays
  // in the expected text.
  changed.mutable_sections()[0].set_hide_add_another_field(false);
  // The index counts the fields that read, so 1 is the field "b", the fourth entry of the stored
  // array.
  changed.mutable_sections()[0].mutable_fields()[1].set_title("B");
  // This is the fourth entry of the stored array, named "n". It had no title, so the key is added
  // at its end, and its unreadable "fields" stays.
  changed.mutable_sections()[1].set_title("N");
  EXPECT_EQ(
      details_written(changed),
      R"({"sections":[{"title":"only title","x":1,"fields":[{"n":"a","k":"string","v":"1","t":"A"},)"
      R"("not a field",{"k":"string","v":"no n"},{"n":"b","k":"concealed","v":"2","t":"B"}],)"
      R"("attributes":{"other":1}},{"x":"neither name nor title"},7,)"
      R"({"name":"n","fields":"not an array","attributes":{"hideAddAnotherField":"yes"},)"
      R"("title":"N"}]})");

  // Removed sections and fields go with their keys; the entries that do not
  // read stay in their places. (The first section here holds only fields
  // that read.)
  std::string readable_fields = input;
  for (std::string_view unreadable :
       {"\n        \"not a field\",", "\n        {\"k\":\"string\",\"v\":\"no n\"},"}) {
    // Each text must match the input to the line break and the spaces. If one were not found,
    // find() would give npos and erase() would throw.
    readable_fields.erase(readable_fields.find(unreadable), unreadable.size());
  }
  ItemDetails cleared = ItemDetails::from_raw_parts(object_of(readable_fields));
  take_logs();
  // An unreadable field left here would have to be kept in "fields", and the text expected below
  // has no such key.
  ASSERT_TRUE(cleared.sections()[0].unrecognized_fields().empty());
  cleared.mutable_sections()[0].set_hide_add_another_field(false);
  // With no unreadable entry to hold, an empty list removes "fields" itself, while "attributes"
  // stays for its "other" key.
  cleared.mutable_sections()[0].mutable_fields().clear();
  // Takes away the section "n", the last one that reads. The 7 stands before it in the stored
  // array but is not in this list, so it stays.
  cleared.mutable_sections().pop_back();
  EXPECT_EQ(details_written(cleared),
            R"({"sections":[{"title":"only title","x":1,"attributes":{"other":1}},)"
            R"({"x":"neither name nor title"},7]})");
  // No section that reads is left, but the array is still written because it holds the two
  // unreadable entries.
  cleared.mutable_sections().clear();
  EXPECT_EQ(details_written(cleared), R"({"sections":[{"x":"neither name nor title"},7]})");
  // With nothing left to write, the array goes.
  ItemDetails emptied = ItemDetails::from_raw_parts(object_of(R"({"sections":[{"name":"a"}]})"));
  emptied.mutable_sections().clear();
  EXPECT_EQ(details_written(emptied), "{}");
}

// Words are matched with their letter case: "okta" is known, while "Okta" becomes Other and keeps
// its text. That text is what lets an unknown provider such as "Mine" be written back as it came.
TEST_F(SectionTest, SsoProviderWords) {
  EXPECT_EQ(SsoLoginProvider::from_model_string("okta").kind(), SsoLoginProvider::Kind::Okta);
  EXPECT_EQ(SsoLoginProvider::from_model_string("twitter").kind(), SsoLoginProvider::Kind::Twitter);
  const SsoLoginProvider other = SsoLoginProvider::from_model_string("Okta");
  EXPECT_EQ(other.kind(), SsoLoginProvider::Kind::Other);
  EXPECT_EQ(other.text(), "Okta");
}

}  // namespace
}  // namespace zq_model_item
