/*
 * Checks that read_invoke_parameters turns a JSON text into an InvokeParameters value, or refuses
 * it with an exact message and position. Small helpers paste raw JSON fragments into a full
 * request, so a row can bend one part and leave the rest valid. The accepted table compares parsed
 * values, the refused table compares error texts. Errors fall into two groups: syntax faults and a
 * wrong outer object keep their own message, while a well-formed invocation of the wrong shape
 * yields one shared untagged message. The last test pins where the position of that shared message
 * stops.
 */
#include "ffi/zq-sdk-core/invoke_parameters.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_sdk_core {
namespace {

using namespace invocations;

// The keys of an invocation record are snake case, unlike the camel case vaultId inside an item or
// its create params.
constexpr char kGetRecord[] = R"({"vault_id":"V","item_id":"I"})";
const std::string kMismatch = "data did not match any variant of untagged enum Invocation";

// Taking the variant by value lets a row pass a plain record such as ItemsGet{"V", "I"}, which
// converts on the way in.
InvokeParameters AuthenticatedWith(std::uint64_t client_id, AuthenticatedInvocation parameters) {
  return InvokeParameters{Authenticated{client_id, std::move(parameters)}};
}

// {"invocation":{"clientId":<id>,"parameters":<pair>}}
std::string Doc(const std::string& pair, const std::string& client_id = "0") {
  // Both arguments go in as raw JSON text without quoting. That is how the refused rows can try
  // 1.0, null or a quoted "0" as the client id.
  return R"({"invocation":{"clientId":)" + client_id + R"(,"parameters":)" + pair + "}}";
}

// The name has to bring its own quotes, so a row can also put a number or a map where the string
// normally stands.
std::string Pair(const std::string& name, const std::string& record) {
  return R"({"name":)" + name + R"(,"parameters":)" + record + "}";
}

// Nested(2) gives [[]]: depth is the number of arrays open at the innermost point, which is what
// the nesting limit counts.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ReadInvokeParametersTest, AcceptedDocuments) {
  // Members left unset here stand for keys missing from the ItemsCreate row, so that row also
  // checks that absent optional keys read as defaults.
  model::item::ItemCreateParams create;
  create.category = model::item_category::ItemCategory::Login;
  create.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("v");
  create.title = "t";
  // The category is not set although the JSON below says Login, so the ItemsPut row depends on
  // Login being the default. The null "fields" in that JSON must likewise compare equal to the
  // untouched list.
  model::item::Item item;
  item.id = zq_uuid::Uuid<zq_uuid::Item>("i");
  item.title = "t";
  item.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("v");
  item.version = 3;
  const std::string item_json =
      R"({"id":"i","title":"t","category":"Login","vaultId":"v","fields":null,"sections":[],)"
      R"("tags":[],"websites":[],"version":3})";

  struct Case {
    std::string text;
    InvokeParameters expected;
  };
  // An invocation name may be a string, a map with that single key and a null value, or an index.
  // Indexes count within their own group: 1 is ItemsGet and 6 is VaultsListAll beside a client id,
  // while 0 without one is ValidateSecretReference. The largest client id accepted is
  // 18446744073709551615, the top of the unsigned 64-bit range; the refused table holds the next
  // number up.
  const Case cases[] = {
      {R"({"invocation": {"clientId": 0, "parameters": {"name": "ItemsGet", "parameters": )"
       R"({"vault_id": "V", "item_id": "I"}}}})",
       AuthenticatedWith(0, ItemsGet{"V", "I"})},
      {R"({"invocation":{"clientId":3,"parameters":{"name":"VaultsListAll","parameters":{}}}})",
       AuthenticatedWith(3, VaultsListAll{})},
      {R"({"invocation":{"parameters":{"name":"ValidateSecretReference",)"
       R"("parameters":{"secret_reference":"zq://a/b/c"}}}})",
       InvokeParameters{Unauthenticated{ValidateSecretReference{"zq://a/b/c"}}}},
      // A client id beside ValidateSecretReference is ignored.
      {R"({"invocation":{"clientId":5,"parameters":{"name":"ValidateSecretReference",)"
       R"("parameters":{"secret_reference":"s"}}}})",
       InvokeParameters{Unauthenticated{ValidateSecretReference{"s"}}}},
      {R"([{"clientId":0,"parameters":{"name":"ItemsGet","parameters":)" + std::string(kGetRecord) +
           "}}]",
       AuthenticatedWith(0, ItemsGet{"V", "I"})},
      {Doc(R"({"parameters":)" + std::string(kGetRecord) + R"(,"name":"ItemsGet"})"),
       AuthenticatedWith(0, ItemsGet{"V", "I"})},
      // Extra keys are ignored at every level.
      {R"({"a":[1,{"b":null}],"invocation":{"x":true,"clientId":1,"parameters":)"
       R"({"y":"z","name":"ItemsDelete","parameters":{"vault_id":"V","q":1,"item_id":"I"}}}})",
       AuthenticatedWith(1, ItemsDelete{"V", "I"})},
      {Doc(Pair(R"("ItemsGet")", kGetRecord), "18446744073709551615"),
       AuthenticatedWith(18446744073709551615u, ItemsGet{"V", "I"})},
      {Doc(Pair(R"("VaultsListAll")", R"({"anything":[1]})")),
       AuthenticatedWith(0, VaultsListAll{})},
      {Doc(R"(["ItemsGet",)" + std::string(kGetRecord) + "]"),
       AuthenticatedWith(0, ItemsGet{"V", "I"})},
      {Doc(R"([1,)" + std::string(kGetRecord) + "]"), AuthenticatedWith(0, ItemsGet{"V", "I"})},
      {Doc(R"([6,{}])"), AuthenticatedWith(0, VaultsListAll{})},
      {Doc(Pair(R"({"ItemsListAll":null})", R"({"vault_id":"V"})")),
       AuthenticatedWith(0, ItemsListAll{"V"})},
      {Doc(Pair(R"("SecretsResolve")", R"({"secret_reference":" zq://A/b/c "})")),
       AuthenticatedWith(0, SecretsResolve{" zq://A/b/c "})},
      {Doc(Pair(R"("ItemsCreate")",
                R"({"params":{"category":"Login","vaultId":"v","title":"t"}})")),
       AuthenticatedWith(0, ItemsCreate{create})},
      {Doc(Pair(R"("ItemsPut")", R"({"item":)" + item_json + "}")),
       AuthenticatedWith(0, ItemsPut{item})},
      {R"({"invocation":{"parameters":[0,{"secret_reference":"s"}]}})",
       InvokeParameters{Unauthenticated{ValidateSecretReference{"s"}}}},
      // Skipped values have no nesting limit.
      {R"({"deep":)" + Nested(300) + R"(,"invocation":{"clientId":0,"parameters":)" +
           Pair(R"("VaultsListAll")", "{}") + "}}",
       AuthenticatedWith(0, VaultsListAll{})},
      // 127 levels: the top object, the invocation, the parameters pair, the
      // record and 123 arrays inside an ignored key of the record.
      {Doc(Pair(R"("VaultsListAll")", R"({"x":)" + Nested(123) + "}")),
       AuthenticatedWith(0, VaultsListAll{})},
  };
  for (const auto& c : cases) {
    auto parameters = read_invoke_parameters(c.text);
    // The assertion leaves the test before an empty result is dereferenced below, and its streamed
    // text, error() included, is evaluated only on failure.
    ASSERT_TRUE(parameters.has_value()) << c.text << "\n" << parameters.error().to_string().view();
    EXPECT_TRUE(*parameters == c.expected) << c.text;
  }
}

TEST(ReadInvokeParametersTest, RefusedDocuments) {
  const std::string get_pair = Pair(R"("ItemsGet")", kGetRecord);
  const std::string at_end = " at line 1 column ";
  auto mismatch_at_end = [&](const std::string& text) {
    return kMismatch + at_end + std::to_string(text.size());
  };
  struct Case {
    std::string text;
    std::string message;  // empty: the untagged message at the end of the text
  };
  // The record is cut off after the bad escape, which does no harm to the row because reading
  // stops at that point. find gives the zero-based index of the backslash, so adding 2 gives the
  // one-based column of the q.
  const std::string bad_escape = Doc(Pair(R"("ItemsGet")", R"({"vault_id":"\q)"));
  // The value of "invocation" in the usual document.
  const std::string get_value = Doc(get_pair).substr(14, Doc(get_pair).size() - 15);
  // The repeat is refused once its key has been read, before the value 2 is looked at. The text
  // ends in ":2} after the key name, so size minus 3 is the column of the key's closing quote.
  const std::string duplicate_invocation = R"({"invocation":)" + get_value + R"(,"invocation":2})";
  // Columns are computed from the pieces. For the nesting row, Doc and Pair append three closing
  // braces, so size minus 3 is the length up to the first array; adding 124 lands on the bracket
  // that opens level 128, four levels of objects plus 124 arrays. Further down, a missing clientId
  // is refused because ItemsGet needs one, and an array is refused for the invocation and for a
  // record although the outer object and the name pair accept that form.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"null", "invalid type: null, expected struct InvokeParameters at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct InvokeParameters at line 1 column 4"},
      {"-5", "invalid type: integer `-5`, expected struct InvokeParameters at line 1 column 2"},
      {R"("x")", "invalid type: string \"x\", expected struct InvokeParameters at line 1 column 3"},
      {"{}", "missing field `invocation` at line 1 column 2"},
      {"[]",
       "invalid length 0, expected struct InvokeParameters with 1 element at line 1 column 2"},
      {duplicate_invocation, "duplicate field `invocation` at line 1 column " +
                                 std::to_string(duplicate_invocation.size() - 3)},
      {Doc(get_pair) + "x",
       "trailing characters at line 1 column " + std::to_string(Doc(get_pair).size() + 1)},
      {"[" + get_value + ",1]",
       "trailing characters at line 1 column " + std::to_string(get_value.size() + 3)},
      {bad_escape, "invalid escape at line 1 column " + std::to_string(bad_escape.find("\\q") + 2)},
      {"{\"invocation\":\n {\"clientId\": 0,\n \"parameters\": }}",
       "expected value at line 3 column 16"},
      {Doc(Pair(R"("VaultsListAll")", R"({"x":)" + Nested(124) + "}")),
       "recursion limit exceeded at line 1 column " +
           std::to_string(Doc(Pair(R"("VaultsListAll")", R"({"x":)")).size() - 3 + 124)},
      // Everything wrong inside "invocation" gives the one untagged message.
      {Doc(Pair(R"("itemsGet")", kGetRecord)), ""},
      {Doc(get_pair, R"("0")"), ""},
      {Doc(get_pair, "1.0"), ""},
      {Doc(get_pair, "1e2"), ""},
      {Doc(get_pair, "-1"), ""},
      {Doc(get_pair, "-0"), ""},
      {Doc(get_pair, "null"), ""},
      {Doc(get_pair, "18446744073709551616"), ""},
      {R"({"invocation":{"parameters":)" + get_pair + "}}", ""},
      {R"({"invocation":{"clientId":0,"clientId":0,"parameters":)" + get_pair + "}}", ""},
      {R"({"invocation":[0,)" + get_pair + "]}", ""},
      {R"({"invocation":5})", ""},
      {Doc(R"({"name":"VaultsListAll"})"), ""},
      {Doc(Pair(R"("VaultsListAll")", "null")), ""},
      {Doc(Pair(R"("VaultsListAll")", "[]")), ""},
      {Doc(Pair(R"("ItemsGet")", R"(["V","I"])")), ""},
      {Doc(R"([7,)" + std::string(kGetRecord) + "]"), ""},
      {Doc(R"(["ItemsGet"])"), ""},
      {Doc(R"(["ItemsGet",)" + std::string(kGetRecord) + ",1]"), ""},
      {Doc(Pair("1", kGetRecord)), ""},
      {Doc(Pair(R"({"ItemsGet":1})", kGetRecord)), ""},
      {Doc(Pair(R"({"ItemsGet":null,"ItemsPut":null})", kGetRecord)), ""},
      {Doc(R"({"name":"ItemsGet","name":"ItemsGet","parameters":)" + std::string(kGetRecord) + "}"),
       ""},
      {Doc(Pair(R"("ItemsGet")", R"({"vault_id":null,"item_id":"I"})")), ""},
      {Doc(Pair(R"("ItemsGet")", R"({"vault_id":12,"item_id":"I"})")), ""},
      {Doc(Pair(R"("ItemsGet")", R"({"vault_id":"V"})")), ""},
      {Doc(Pair(R"("ItemsGet")", R"({"vault_id":"V","vault_id":"V","item_id":"I"})")), ""},
      {Doc(Pair(R"("ItemsCreate")", R"({"params":{"category":"Login","vaultId":"v"}})")), ""},
      {Doc(Pair(R"("ItemsPut")", R"({"item":{}})")), ""},
      {R"({"invocation":{"parameters":[1,{"secret_reference":"s"}]}})", ""},
  };
  for (const auto& c : cases) {
    auto parameters = read_invoke_parameters(c.text);
    ASSERT_FALSE(parameters.has_value()) << c.text;
    // Rows with an empty message must fail inside the invocation; a new row with a syntax fault
    // needs its message written out.
    const std::string expected = c.message.empty() ? mismatch_at_end(c.text) : c.message;
    EXPECT_EQ(parameters.error().to_string().view(), expected) << c.text;
  }
}

// The refused table can't show this, since its untagged rows end exactly at the closing brace.
TEST(ReadInvokeParametersTest, UntaggedMessagePositionStopsBeforeWhatFollows) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Blanks after the value are counted and so is the closing bracket, but a comma or a blank after
  // the end is not. In the first row the 5 is column 15, the blank 16 and the comma 17, and 16 is
  // reported. In the last row the bracket is column 3 and the trailing blank stays out.
  const Case cases[] = {
      {R"({"invocation":5 ,"a":1})", kMismatch + " at line 1 column 16"},
      {"{\"invocation\":5 \n }", kMismatch + " at line 2 column 2"},
      {"[5] ", kMismatch + " at line 1 column 3"},
  };
  for (const auto& c : cases) {
    auto parameters = read_invoke_parameters(c.text);
    ASSERT_FALSE(parameters.has_value()) << c.text;
    EXPECT_EQ(parameters.error().to_string().view(), c.message) << c.text;
  }
}

}  // namespace
}  // namespace zq_sdk_core
