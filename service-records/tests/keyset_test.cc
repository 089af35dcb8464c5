#include "service-records/keyset.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/read.h"

namespace zq_q4_types::keyset {
namespace {

const std::string kJwe = R"({"cty":"b5+jwk+json","kid":"mp","enc":"A256GCM","data":"AAAA"})";
const std::string kRsa = R"({"kty":"RSA","kid":"ks1","alg":"RSA-OAEP-256","e":"AQAB","n":"AQ"})";
const std::string kEc = R"({"kty":"EC","kid":"ks1","crv":"P-256","x":"AQ"})";

// A keyset object with `extra` inserted after the last member.
std::string keyset_json(const std::string& extra = "") {
  return R"({"uuid":"ks1","encryptedBy":"mp","sn":3,"encPriKey":)" + kJwe + R"(,"encSymKey":)" +
         kJwe + R"(,"pubKey":)" + kRsa + extra + "}";
}

std::string outcome(const std::string& json) {
  auto keyset = zq_json::from_text(json, Keyset::deserialize);
  return keyset ? "ok" : std::string(keyset.error().message());
}

TEST(KeysetTest, ReadsObjectAndArrayForms) {
  const std::string full = keyset_json(R"(,"encSPriKey":)" + kJwe + R"(,"spubKey":)" + kEc + "," +
                                       R"("later":[1,{"x":[]}])");
  auto keyset = zq_json::from_text(full, Keyset::deserialize);
  ASSERT_TRUE(keyset.has_value()) << keyset.error().to_string().view();
  EXPECT_EQ(keyset->uuid.text(), "ks1");
  EXPECT_EQ(keyset->encrypted_by, zq_crypto::keys::KeyId::mp());
  EXPECT_EQ(keyset->sn, 3);
  EXPECT_EQ(keyset->enc_sym_key.kid, zq_crypto::keys::KeyId::mp());
  EXPECT_EQ(keyset->pub_key.kid, zq_crypto::keys::KeyId::from_cow("ks1"));
  EXPECT_TRUE(keyset->enc_spri_key.has_value());
  ASSERT_TRUE(keyset->spub_key.has_value());
  EXPECT_EQ(keyset->spub_key->kid, "ks1");

  const std::string array =
      R"(["ks1","other",-4,)" + kJwe + "," + kJwe + "," + kRsa + "," + kJwe + "," + kEc + "]";
  auto positional = zq_json::from_text(array, Keyset::deserialize);
  ASSERT_TRUE(positional.has_value()) << positional.error().to_string().view();
  EXPECT_EQ(positional->encrypted_by, zq_crypto::keys::KeyId::from_cow("other"));
  EXPECT_EQ(positional->sn, -4);
  EXPECT_TRUE(positional->enc_spri_key && positional->spub_key);

  auto moved = std::move(*keyset).into_encrypted_keyset();
  EXPECT_EQ(moved.uuid.text(), "ks1");
  EXPECT_EQ(moved.sn, 3);
  EXPECT_TRUE(moved.enc_spri_key && moved.spub_key);
}

TEST(KeysetTest, SigningKeysAreOptional) {
  for (const std::string& extra :
       {std::string(), std::string(R"(,"encSPriKey":null,"spubKey":null)")}) {
    SCOPED_TRACE(extra);
    auto keyset = zq_json::from_text(keyset_json(extra), Keyset::deserialize);
    ASSERT_TRUE(keyset.has_value()) << keyset.error().to_string().view();
    EXPECT_FALSE(keyset->enc_spri_key || keyset->spub_key);
  }
  const std::string array = R"(["ks1","mp",1,)" + kJwe + "," + kJwe + "," + kRsa + ",null,null]";
  EXPECT_EQ(outcome(array), "ok");
}

TEST(KeysetTest, Errors) {
  struct Case {
    std::string json;
    std::string message;
  };
  const std::string head = R"({"uuid":"ks1","encryptedBy":"mp","sn":)";
  const std::string tail =
      R"(,"encPriKey":)" + kJwe + R"(,"encSymKey":)" + kJwe + R"(,"pubKey":)" + kRsa + "}";
  const Case cases[] = {
      {head + "1.0" + tail, "invalid type: floating point `1.0`, expected i64"},
      {head + R"("1")" + tail, "invalid type: string \"1\", expected i64"},
      {head + "9223372036854775808" + tail, ""},
      {head + "null" + tail, "invalid type: null, expected i64"},
      {keyset_json(R"(,"uuid":"ks1")"), "duplicate field `uuid`"},
      {R"({"sn":1})", "missing field `uuid`"},
      {R"({"uuid":"a","encryptedBy":"mp","sn":1,"encSymKey":)" + kJwe + "}",
       "missing field `encPriKey`"},
      {R"({"uuid":7})", "invalid type: integer `7`, expected a string"},
      {R"({"uuid":"a","encryptedBy":null})", "invalid type: null, expected a string"},
      {keyset_json(R"(,"spubKey":{"kty":"EC"})"), "missing field `kid`"},
      {keyset_json(R"(,"encSPriKey":{"cty":"x"})"), "missing field `kid`"},
      {R"(["ks1","mp",1])", "invalid length 3, expected struct Keyset with 8 elements"},
      {R"(["ks1","mp",1,)" + kJwe + "," + kJwe + "," + kRsa + ",null]",
       "invalid length 7, expected struct Keyset with 8 elements"},
      {R"(["ks1","mp",1,)" + kJwe + "," + kJwe + "," + kRsa + ",null,null,null]", ""},
      {"true", "invalid type: boolean `true`, expected struct Keyset"},
      {"null", "invalid type: null, expected struct Keyset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string got = outcome(c.json);
    EXPECT_NE(got, "ok");
    if (!c.message.empty()) {
      EXPECT_EQ(got, c.message);
    }
  }
}

TEST(KeysetsResponseTest, Reads) {
  auto empty = zq_json::from_text(R"( {"version":9223372036854775807,"keysets":[]} )",
                                  KeysetsResponse::deserialize);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->version, 9223372036854775807);
  EXPECT_TRUE(empty->keysets.empty());

  auto two =
      zq_json::from_text(R"([2,[)" + keyset_json() + "," + keyset_json(R"(,"uuid2":"x")") + "]]",
                         KeysetsResponse::deserialize);
  ASSERT_TRUE(two.has_value()) << two.error().to_string().view();
  EXPECT_EQ(two->version, 2);
  EXPECT_EQ(two->keysets.size(), 2u);
}

TEST(KeysetsResponseTest, Errors) {
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"version":9223372036854775808,"keysets":[]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"version":-9223372036854775809,"keysets":[]})", ""},
      {R"({"version":1})", "missing field `keysets`"},
      {R"({"keysets":[]})", "missing field `version`"},
      {R"({"version":1,"keysets":null})", "invalid type: null, expected a sequence"},
      {R"({"version":1,"keysets":[{}]})", "missing field `uuid`"},
      {"[1]", "invalid length 1, expected struct KeysetsResponse with 2 elements"},
      {"[1,[],2]", ""},
      {R"("x")", "invalid type: string \"x\", expected struct KeysetsResponse"},
      {R"({"version":1,"keysets":[]} x)", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = zq_json::from_text(c.json, KeysetsResponse::deserialize);
    ASSERT_FALSE(read.has_value());
    if (!c.message.empty()) {
      EXPECT_EQ(read.error().message(), c.message);
    }
  }
}

}  // namespace
}  // namespace zq_q4_types::keyset
