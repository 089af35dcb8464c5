/*
 * Checks the building blocks with which items are read from and written to JSON: taking arrays out
 * and putting them back, writing or removing single keys, decoding bytes, and converting key
 * objects. Arrays work in two steps: take_array moves the array out and leaves null in its place,
 * and put_taken_array later fills that place from the model entries and the elements that did not
 * read. The tests compare the whole object as text, so a key in the wrong position fails as surely
 * as a wrong value.
 */
#include "model/zq-model-item/item_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/zq-model-item/json_access.h"
#include "model/zq-model-item/json_keys.h"
#include "model/zq-model-item/tests/test_support.h"
#include "zq-crypto/key_id.h"

namespace zq_model_item::json {
namespace {

using testing_support::object_of;
using testing_support::text_of;
using testing_support::value_of;

class ItemJsonMechanicsTest : public testing_support::ItemJsonTest {};

struct NamedEntry {
  std::string name;
};

// The callback through which put_taken_array turns a model entry into an element. It replaces the
// whole slot, so nothing that was in it before survives.
void write_named(zq_json::Value& slot, const NamedEntry& entry) {
  zq_json::Object object;
  update_json_str(object, "n", entry.name);
  slot = std::move(object);
}

// Keeps the order given. The rows list their indices in ascending order.
UnrecognizedArrayEntries<NamedEntry> unrecognized_at(
    std::vector<std::pair<std::size_t, std::string>> entries) {
  UnrecognizedArrayEntries<NamedEntry> result;
  for (auto& [index, json] : entries) result.push(index, value_of(json));
  return result;
}

TEST_F(ItemJsonMechanicsTest, TakenArrayGoesBackWithModelAndUnrecognizedEntriesInPlace) {
  struct Case {
    const char* name;
    const char* target;
    // Tells whether the array was taken out of the target before. If so, the null under "k" is a
    // placeholder to be filled or removed; if not, an existing "k" is left as it is when there is
    // nothing to write.
    bool taken;
    std::vector<NamedEntry> entries;
    // The index is a position in the finished array. With a, b, c and indices 1 and 3 the result
    // is a, 1, b, [3], c. An index past the end, such as 5 with two entries, simply follows the
    // last entry.
    std::vector<std::pair<std::size_t, std::string>> unrecognized;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"index past the end follows the model entries",
       R"({"k":null})",
       true,
       {{"a"}, {"b"}},
       {{5, "7"}},
       R"({"k":[{"n":"a"},{"n":"b"},7]})"},
      {"index 0 comes first",
       R"({"k":null})",
       true,
       {{"a"}},
       {{0, "\"u\""}},
       R"({"k":["u",{"n":"a"}]})"},
      {"indices inside the array keep their places",
       R"({"k":null})",
       true,
       {{"a"}, {"b"}, {"c"}},
       {{1, "1"}, {3, "[3]"}},
       R"({"k":[{"n":"a"},1,{"n":"b"},[3],{"n":"c"}]})"},
      {"written at the key's place",
       R"({"k":null,"after":1})",
       true,
       {{"a"}},
       {},
       R"({"k":[{"n":"a"}],"after":1})"},
      {"a missing key is appended", R"({"x":1})", false, {{"a"}}, {}, R"({"x":1,"k":[{"n":"a"}]})"},
      {"nothing to write removes a taken key",
       R"({"x":1,"k":null,"y":2})",
       true,
       {},
       {},
       R"({"x":1,"y":2})"},
      {"nothing to write leaves a key not taken as it is",
       R"({"k":[],"y":2})",
       false,
       {},
       {},
       R"({"k":[],"y":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zq_json::Object target = object_of(c.target);
    put_taken_array(target, "k", c.taken, c.entries, unrecognized_at(c.unrecognized), write_named);
    EXPECT_EQ(text_of(target), c.expected);
  }
  EXPECT_TRUE(logs().empty());
}

TEST_F(ItemJsonMechanicsTest, TakingAnArrayLeavesNullInItsPlace) {
  zq_json::Object object = object_of(R"({"k":[1,2],"e":[],"s":"x"})");
  // The null that stays behind keeps the key's position among the others, so the array can return
  // to the same place.
  const std::optional<zq_json::Array> taken = take_array(object, "k");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->size(), 2u);
  // An empty array stays stored as it is, so a later write with nothing to add does not remove its
  // key.
  EXPECT_FALSE(take_array(object, "e")) << "an empty array is not taken";
  EXPECT_FALSE(take_array(object, "s"));
  EXPECT_FALSE(take_array(object, "missing"));
  EXPECT_EQ(text_of(object), R"({"k":null,"e":[],"s":"x"})");
}

TEST_F(ItemJsonMechanicsTest, SingleKeyWriters) {
  zq_json::Object object = object_of(R"({"a":1,"b":2,"c":3})");
  save_string(object, "a", std::nullopt);  // the last key moves into the gap
  EXPECT_EQ(text_of(object), R"({"c":3,"b":2})");
  // Removing a key that is not there changes nothing, and no other key moves.
  save_or_remove(object, "missing", std::optional<bool>());
  EXPECT_EQ(text_of(object), R"({"c":3,"b":2})");
  // The float is widened to double before it is stored, which is why 12.3f prints as
  // 12.300000190734863.
  save_or_remove(object, "b", std::optional<float>(12.3f));
  save_or_remove(object, "c", std::optional<std::uint8_t>(42));
  save_or_remove(object, "nan", std::optional<float>(std::numeric_limits<float>::quiet_NaN()));
  // A float that is not finite is not stored: "nan" gets no key, and "b" keeps the number written
  // just before.
  save_or_remove(object, "b", std::optional<float>(std::numeric_limits<float>::infinity()));
  // Unlike save_or_remove, this writer does store a key for infinity, with null as its value.
  update_json_f64(object, "inf", std::numeric_limits<double>::infinity());
  save_non_empty_str(object, "empty", "");
  save_non_empty_str(object, "text", "t");
  update_json_i64(object, "neg", -5);
  EXPECT_EQ(text_of(object), R"({"c":42,"b":12.300000190734863,"inf":null,"text":"t","neg":-5})");
}

TEST_F(ItemJsonMechanicsTest, BytesReadAsBase64UrlOrStandardBase64) {
  const zq_json::Object object =
      object_of(R"({"url":"-_8","std":"+/8=","bad":"%%","num":5,"empty":""})");
  using B = std::vector<std::uint8_t>;
  EXPECT_EQ(access::find_item_bytes<B>(object, "url"), (B{0xfb, 0xff}));
  EXPECT_EQ(access::find_item_bytes<B>(object, "std"), (B{0xfb, 0xff}));
  // An empty string decodes to zero bytes, which is a result; nullopt is for values that are
  // missing, not strings or not decodable.
  EXPECT_EQ(access::find_item_bytes<B>(object, "empty"), B{});
  EXPECT_EQ(access::find_item_bytes<B>(object, "bad"), std::nullopt);
  EXPECT_EQ(access::find_item_bytes<B>(object, "num"), std::nullopt);
  EXPECT_EQ(access::find_item_bytes<B>(object, "missing"), std::nullopt);
  // Reads the text as it is stored, without decoding it.
  EXPECT_EQ(ItemJson::load_string(object, "url"), "-_8");
  EXPECT_EQ(ItemJson::load_string(object, "num"), std::nullopt);
}

// Forty-three base64url characters without padding, which decode to 32 bytes.
constexpr const char* kKey32 = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";

TEST_F(ItemJsonMechanicsTest, KeyObjectsReadOnlyWithAlgKidAndKey) {
  struct Case {
    const char* name;
    std::string jwk;
    bool loads;
    std::vector<testing_support::LoggedRecord> logs;
  };
  const std::string k = std::string("\"k\":\"") + kKey32 + "\"";
  // Apart from the first two rows and the last, each row breaks one thing: the value's type, alg,
  // kid or k. A value that is not an object gives nothing without a record, while a bad member
  // logs its own name. The last row loads with a key of only two bytes, because the length is not
  // checked at this stage.
  const std::vector<Case> cases = {
      {"complete", R"({"alg":"A256GCM","kid":"id",)" + k + "}", true, {}},
      {"other members ignored",
       R"({"kty":"x","alg":"RSA-OAEP","kid":"id","ext":5,)" + k + "}",
       true,
       {}},
      {"not an object", "5", false, {}},
      {"unknown alg",
       R"({"alg":"A128GCM","kid":"id",)" + k + "}",
       false,
       {warn("invalid alg value for json key: signingKey")}},
      {"missing alg",
       R"({"kid":"id",)" + k + "}",
       false,
       {warn("invalid alg value for json key: signingKey")}},
      {"kid not a string",
       R"({"alg":"A256GCM","kid":1,)" + k + "}",
       false,
       {warn("invalid kid value for json key: signingKey")}},
      {"k not decodable",
       R"({"alg":"A256GCM","kid":"id","k":"%"})",
       false,
       {warn("invalid key value for json key: signingKey")}},
      {"k in standard base64", R"({"alg":"A256GCM","kid":"id","k":"+/8="})", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zq_json::Object object = object_of(R"({"signingKey":)" + c.jwk + "}");
    auto parts = load_jwk_parts(object, "signingKey", ReadLog::Report);
    EXPECT_EQ(parts.has_value(), c.loads);
    // Taking the records also empties the log, so the quiet read that follows is checked on its
    // own.
    EXPECT_EQ(take_logs(), c.logs);
    EXPECT_EQ(load_signing_jwk(object, ReadLog::Quiet).has_value(), c.loads);
    EXPECT_TRUE(take_logs().empty()) << "a quiet read logs nothing";
  }
}

TEST_F(ItemJsonMechanicsTest, EncryptionKeyNeedsAnAes256Key) {
  const std::string k32 = std::string("\"k\":\"") + kKey32 + "\"";
  EXPECT_TRUE(load_encryption_jwk(
      object_of(R"({"encryptionKey":{"alg":"A256GCM","kid":"e",)" + k32 + "}}"), ReadLog::Report));
  // Algorithm and length refused by the key builder: nothing, without a record.
  EXPECT_FALSE(load_encryption_jwk(
      object_of(R"({"encryptionKey":{"alg":"RSA-OAEP","kid":"e",)" + k32 + "}}"), ReadLog::Report));
  // Here k has 22 characters, thus 16 bytes, where A256GCM needs 32.
  EXPECT_FALSE(load_encryption_jwk(
      object_of(R"({"encryptionKey":{"alg":"A256GCM","kid":"e","k":"AAECAwQFBgcICQoLDA0ODw"}})"),
      ReadLog::Report));
  EXPECT_TRUE(logs().empty());
}

TEST_F(ItemJsonMechanicsTest, KeyObjectsAreWrittenAsJwks) {
  const std::string k32 = std::string("\"k\":\"") + kKey32 + "\"";
  // The two sources order kid and alg differently, but both have to be written in the same fixed
  // member order.
  const zq_json::Object source =
      object_of(R"({"encryptionKey":{"kid":"e","alg":"A256GCM",)" + k32 +
                R"(},"signingKey":{"alg":"A256GCM","kid":"s",)" + k32 + "}}");
  // The stored signingKey is the wrong type and stands before "keep". It has to be replaced where
  // it is, while the missing encryptionKey is added at the end.
  zq_json::Object written = object_of(R"({"signingKey":1,"keep":true})");
  save_encryption_jwk(written, "encryptionKey", load_encryption_jwk(source, ReadLog::Report));
  save_signing_jwk(written, "signingKey", load_signing_jwk(source, ReadLog::Report));
  // The two written keys differ only in their kid, so the text after it is shared. The members
  // kty, ext and key_ops are not in the source; the writer adds them.
  const std::string jwk_tail = std::string(R"("alg":"A256GCM","k":")") + kKey32 +
                               R"(","ext":true,"key_ops":["encrypt","decrypt"]})";
  EXPECT_EQ(text_of(written), R"({"signingKey":{"kty":"oct","kid":"s",)" + jwk_tail +
                                  R"(,"keep":true,"encryptionKey":{"kty":"oct","kid":"e",)" +
                                  jwk_tail + "}");
  // Saving no key removes the stored one, so a dropped key does not linger in the object.
  save_signing_jwk(written, "signingKey", std::nullopt);
  save_encryption_jwk(written, "encryptionKey", std::nullopt);
  EXPECT_EQ(text_of(written), R"({"keep":true})");
}

}  // namespace
}  // namespace zq_model_item::json
