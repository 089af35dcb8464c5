#include "zq-crypto/jwe_b.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/aes_key.h"

namespace zq_crypto::jwe_b {
namespace {

using keys::KeyId;

void expect_same_blob(const std::expected<JweB::ForOpening, zq_json::Error>& for_opening,
                      const std::expected<JweB, zq_json::Error>& blob, std::string_view json) {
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

// Reading into a store agrees with from_json on the outcome and on what
// opening looks at.
void expect_same_stored_reading(std::string_view json,
                                const std::expected<JweB, zq_json::Error>& blob) {
  BlobStore store;
  auto stored = zq_json::from_text(
      json, [&](zq_json::Reader& reader) { return StoredJweB::deserialize(reader, store); });
  ASSERT_EQ(stored.has_value(), blob.has_value()) << json;
  if (!blob) {
    EXPECT_EQ(stored.error().to_string(), blob.error().to_string()) << json;
    return;
  }
  auto opening = stored->for_opening(store, zq_opaque_types::SecretBytes(3, 7));
  EXPECT_EQ(opening.header.cty, blob->cty == kContentType ? blob->cty : "") << json;
  EXPECT_EQ(opening.header.kid, blob->kid) << json;
  EXPECT_EQ(opening.header.kid.kind(), blob->kid.kind()) << json;
  EXPECT_EQ(opening.header.enc, blob->enc) << json;
  EXPECT_EQ(opening.header.iv, blob->iv) << json;
  ASSERT_EQ(opening.data.has_value(), blob->data.has_value()) << json;
  if (blob->data) {
    EXPECT_EQ(std::vector<std::uint8_t>(opening.data->begin(), opening.data->end()), *blob->data)
        << json;
  }
  EXPECT_EQ(stored->data_length(), blob->data ? blob->data->size() : 0u) << json;
}

// Every other reading must agree with from_json: for opening, from a text
// or from a buffer handed over (the data held apart), and into a store.
void expect_same_reading_for_opening(std::string_view json,
                                     const std::expected<JweB, zq_json::Error>& blob) {
  expect_same_blob(JweB::from_json_for_opening(json), blob, json);
  expect_same_blob(
      JweB::from_json_for_opening(zq_opaque_types::SecretBytes(json.begin(), json.end())), blob,
      json);
  expect_same_stored_reading(json, blob);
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

// Long data is decoded within the buffer that held the text a piece at a
// time; every outcome must still be from_json's.
TEST(JweBJson, LongDataDecodedWithinTheTextAgrees) {
  std::vector<std::uint8_t> bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::string data = zq_encoding::base64url<std::string>(bytes);
  auto with_data = [](std::string_view text) {
    return R"({"cty":"q4+jwk+json","kid":"k","enc":"A256GCM","data":")" + std::string(text) +
           R"(","iv":"AAECAwQFBgcICQoL"})";
  };
  std::string bad_late = data;
  bad_late[9000] = '+';
  // One symbol written as a \u escape: the data is decoded from the
  // reader's copy instead.
  std::string escaped = data;
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(data[6000]));
  escaped.replace(6000, 1, escape);
  const std::vector<std::string> texts = {
      with_data(data),
      with_data(data.substr(0, 4096)),
      with_data(data.substr(0, 4097 + 1)),
      with_data(data.substr(0, 5462) + "=="),
      with_data(bad_late),
      with_data(data.substr(0, 4097)),
      with_data(escaped),
      "\n " + with_data(data) + " \n",
  };
  for (const std::string& json : texts) {
    auto blob = JweB::from_json(json);
    expect_same_reading_for_opening(json, blob);
  }
  EXPECT_EQ(JweB::from_json(with_data(data)).value().data, bytes);
  EXPECT_FALSE(JweB::from_json(with_data(bad_late)).value().data);
}

TEST(JweBJson, StoreSharesKeyIdsAndKeepsBytesInPlace) {
  BlobStore store;
  std::vector<StoredJweB> blobs;
  for (int i = 0; i < 3000; ++i) {
    const std::string kid = i % 3 == 2 ? "mp" : "vault-key";
    const std::string json =
        R"({"cty":"q4+jwk+json","kid":")" + kid +
        R"(","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":")" +
        zq_encoding::base64url<std::string>(std::vector<std::uint8_t>(40, i % 251)) + R"("})";
    blobs.push_back(zq_json::from_text(json, [&](zq_json::Reader& reader) {
                      return StoredJweB::deserialize(reader, store);
                    }).value());
  }
  const std::string_view kept = store.keep("after the blobs");
  BlobStore moved = std::move(store);
  for (int i = 0; i < 3000; ++i) {
    auto opening = blobs[i].for_opening(moved, {});
    EXPECT_EQ(opening.header.kid.log_text(), i % 3 == 2 ? "Mp" : "Uuid(vault-key)");
    ASSERT_TRUE(opening.data);
    EXPECT_EQ(std::vector<std::uint8_t>(opening.data->begin(), opening.data->end()),
              std::vector<std::uint8_t>(40, i % 251));
  }
  EXPECT_EQ(kept, "after the blobs");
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
