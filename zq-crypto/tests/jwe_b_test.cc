#include "zq-crypto/jwe_b.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/unreachable/unreachable.h"
#include "zq-crypto/aes_key.h"

namespace zq_crypto::jwe_b {
namespace {

using keys::KeyId;

// Reading for opening must agree with from_json, the data held apart.
void expect_same_reading_for_opening(std::string_view json,
                                     const std::expected<JweB, zq_json::Error>& blob) {
  auto for_opening = JweB::from_json_for_opening(json);
  ASSERT_EQ(for_opening.has_value(), blob.has_value()) << json;
  if (!blob) {
    EXPECT_EQ(for_opening.error().to_string(), blob.error().to_string()) << json;
    return;
  }
  JweB joined = for_opening->header;
  EXPECT_FALSE(joined.data) << json;
  if (for_opening->data) joined.data.emplace(for_opening->data->begin(), for_opening->data->end());
  EXPECT_EQ(joined, *blob) << json;
}

std::string outcome(std::string_view json) {
  auto blob = JweB::from_json(json);
  expect_same_reading_for_opening(json, blob);
  if (!blob) return blob.error().message();
  return blob->to_json().value();
}

TEST(JweBJson, ReadingAndWritingBack) {
  struct Case {
    std::string json;
    std::string outcome;  // the text written back, or the error message
  };
  const std::vector<Case> cases = {
      {R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})",
       R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})"},
      {R"({"enc":"A256GCM","kid":"k1","cty":"x","zip":{"a":[1]},"iv":"AAECAwQFBgcICQoL","data":""})",
       R"({"cty":"x","kid":"k1","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":""})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":"!!"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"AQ"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"AQ"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","data":"A"})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":null,"data":null,"alg":null,"p2c":null,"p2s":null})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM"})"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":0})",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":0})"},
      {R"({"p2s":"AQ","p2c":4294967295,"alg":"PBES2","data":"AQ","cty":"c","kid":"mp","enc":"RSA-OAEP"})",
       R"({"cty":"c","kid":"mp","enc":"RSA-OAEP","data":"AQ","alg":"PBES2","p2c":4294967295,"p2s":"AQ"})"},
      {R"({"cty":"c\"q","kid":"a\u0041","enc":"RSA-OAEP-256"})",
       R"({"cty":"c\"q","kid":"aA","enc":"RSA-OAEP-256"})"},
      {R"(["q4+jwk+json","mp","A256GCM"])", R"({"cty":"q4+jwk+json","kid":"mp","enc":"A256GCM"})"},
      {R"(["c","mp","A256GCM","AQ","Ag",null,1])",
       R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":"AQ","data":"Ag","p2c":1})"},
      // Failures.
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","iv":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"cty":"c","kid":"mp","kid":"mp","enc":"A256GCM"})", "duplicate field `kid`"},
      {R"({"cty":"c","kid":"mp"})", "missing field `enc`"},
      {R"({"enc":"A256GCM"})", "missing field `cty`"},
      {R"({"cty":"c","Kid":"mp","enc":"A256GCM"})", "missing field `kid`"},
      {R"({"cty":"c","kid":"mp","enc":"A128GCM"})",
       "unknown variant `A128GCM`, expected one of `RSA-OAEP`, `RSA-OAEP-256`, `A256GCM`"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","p2c":1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"cty":5,"kid":"mp","enc":"A256GCM"})", "invalid type: integer `5`, expected a string"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM","alg":true})",
       "invalid type: boolean `true`, expected a string"},
      {R"(["q4+jwk+json","mp"])", "invalid length 2, expected struct JweB with 8 elements"},
      {R"([])", "invalid length 0, expected struct JweB with 8 elements"},
      {R"(["c","mp","A256GCM",null,null,null,null,null,null])", "trailing characters"},
      {R"("blob")", "invalid type: string \"blob\", expected struct JweB"},
      {R"({"cty":"c","kid":"mp","enc":"A256GCM"} x)", "trailing characters"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.json), c.outcome) << c.json;
}

TEST(JweBJson, ValueFormsAndOptional) {
  const std::string text = R"({"cty":"c","kid":"k","enc":"A256GCM","iv":"AQ","p2c":0})";
  const JweB blob = JweB::from_json(text).value();
  EXPECT_EQ(zq_json::to_string(blob.serialize()), text);
  EXPECT_EQ(JweB::from_json_value(blob.serialize()).value(), blob);
  EXPECT_FALSE(zq_json::from_text("null", JweB::deserialize_optional).value());
  EXPECT_TRUE(zq_json::from_text(text, JweB::deserialize_optional).value());
  EXPECT_EQ(JweB::from_json("{\n\"cty\":1}").error().to_string(),
            "invalid type: integer `1`, expected a string at line 2 column 7");
  EXPECT_FALSE(JweB::from_json_value(zq_json::Value(1)).error().position());
}

TEST(JweBJson, SealedBlobHasTheFixedShape) {
  const auto key = aes_key::AesKey::create(jwk::KeyAlgorithm::A256Gcm, KeyId::from_cow("vk"),
                                           std::vector<std::uint8_t>(32, 1))
                       .value();
  const std::string json =
      key.encrypt(std::vector<std::uint8_t>{1, 2, 3}).value().to_json().value();
  EXPECT_TRUE(json.starts_with(R"({"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","iv":")"));
  EXPECT_EQ(json.find(R"(","data":")"),
            std::string(R"({"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","iv":")").size() + 16);
  const JweB back = JweB::from_json(json).value();
  const auto plaintext = key.decrypt_jwe_b(back).value();
  EXPECT_EQ(std::vector<std::uint8_t>(plaintext.begin(), plaintext.end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(JweBJson, CekKeyIdCannotBeWritten) {
  JweB blob{.cty = "c",
            .kid = KeyId::cek(),
            .enc = jwk::KeyAlgorithm::A256Gcm,
            .iv = std::nullopt,
            .data = std::nullopt,
            .alg = std::nullopt,
            .p2c = std::nullopt,
            .p2s = std::nullopt};
  try {
    (void)blob.to_json();
    FAIL() << "expected an internal error";
  } catch (const zq_unreachable::InternalError& error) {
    EXPECT_STREQ(error.what(),
                 "internal error: entered unreachable code: Content encryption keys do not have "
                 "an actual key ID");
  }
}

TEST(KeyIdJson, ReadingAndWriting) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {R"("mp")", "Mp"},
      {R"("ap")", "Ap"},
      {R"("MP")", "Uuid(MP)"},
      {R"("")", "Uuid()"},
      {R"("\u0041b")", "Uuid(Ab)"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected a string"},
      {"{}", "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto id = zq_json::from_text(c.json, KeyId::deserialize);
    EXPECT_EQ(id ? id->log_text() : id.error().message(), c.outcome) << c.json;
  }
  EXPECT_EQ(zq_json::to_string(KeyId::mp().serialize()), R"("mp")");
  EXPECT_EQ(zq_json::to_string(KeyId::from_cow("").serialize()), R"("")");
}

}  // namespace
}  // namespace zq_crypto::jwe_b
