/*
 * Feeds short JSON texts to the key record readers and compares the exact error message or the
 * resulting fields, then writes records back and compares the text. Several tests run their inputs
 * through jwk_outcome or record_outcome, which reduce a read to "ok" or its message. The expected
 * messages depend on the declared order of a record's fields, so moving a field changes results
 * here. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/writer.h"
#include "zq-crypto/jwk.h"

namespace zq_crypto::jwk {
namespace {

using keys::KeyId;

// Reads `json` as a Jwk and gives the error message (without position), or
// "ok".
std::string jwk_outcome(std::string_view json) {
  auto jwk = Jwk::from_json(json);
  return jwk ? "ok" : std::string(jwk.error().message());
}

// Unknown members are skipped with their values, even when nested or repeated, as the two use
// members are. A known member may occur once, and null counts as an occurrence, so kty null
// followed by kty oct is a duplicate. The fields other than kid may be absent or null.
TEST(JwkRead, ObjectForm) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // Names match by exact case: Kid is skipped as unknown, which leaves kid missing. For k, a wrong
  // JSON type or an escape gives a type error, while a plain string that is not base64url gives
  // JwkBadEncoding. The escaped spelling of AQ is refused although AQ itself reads, because k must
  // be borrowed straight from the input and an escape would need a rewritten copy.
  const std::vector<Case> cases = {
      {R"({"kid":"mp"})", "ok"},
      {R"({"kid":"mp","kid":"mp"})", "duplicate field `kid`"},
      {R"({"kty":null,"kid":"mp","kty":"oct"})", "duplicate field `kty`"},
      {R"({"use":"enc","x5c":[1,{"a":2}],"use":3,"nested":{"kid":1},"kid":"mp"})", "ok"},
      {R"({"kty":"oct"})", "missing field `kid`"},
      {R"({})", "missing field `kid`"},
      {R"({"kty":"OCT","kid":"mp"})", "unknown variant `OCT`, expected one of `RSA`, `oct`, `EC`"},
      {R"({"kty":"Oct","kid":"mp"})", "unknown variant `Oct`, expected one of `RSA`, `oct`, `EC`"},
      {R"({"kty":{"oct":null},"kid":"mp"})", "ok"},
      {R"({"kid":"mp","alg":"A128GCM"})",
       "unknown variant `A128GCM`, expected one of `RSA-OAEP`, `RSA-OAEP-256`, `A256GCM`"},
      {R"({"kid":"mp","key_ops":["Decrypt"]})",
       "unknown variant `Decrypt`, expected one of `sign`, `verify`, `encrypt`, `decrypt`, "
       "`wrapKey`, `unwrapKey`, `deriveKey`, `deriveBits`"},
      {R"({"kid":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kid":"mp","ext":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"kid":"mp","ext":null,"k":null,"alg":null,"kty":null,"key_ops":null})", "ok"},
      {R"({"kid":"mp","key_ops":"decrypt"})",
       "invalid type: string \"decrypt\", expected a sequence"},
      {R"({"kid":"mp","k":"AQ"})", "ok"},
      {R"({"kid":"mp","k":"A"})", "JwkBadEncoding"},
      {R"({"kid":"mp","k":"A+"})", "JwkBadEncoding"},
      {R"({"kid":"mp","k":"A/"})", "JwkBadEncoding"},
      {R"({"kid":"mp","k":"A Q"})", "JwkBadEncoding"},
      {R"({"kid":"mp","k":"A=Q"})", "JwkBadEncoding"},
      {R"({"kid":"mp","k":"\u0041Q"})", "invalid type: string \"AQ\", expected a borrowed string"},
      {R"({"kid":"mp","k":7})", "invalid type: integer `7`, expected a borrowed string"},
      {R"("mp")", "invalid type: string \"mp\", expected struct Jwk"},
      {R"({"Kid":"mp"})", "missing field `kid`"},
  };
  for (const auto& c : cases) EXPECT_EQ(jwk_outcome(c.json), c.outcome) << c.json;
}

// Elements are matched by position: kty, kid, alg, k, ext, key_ops. The length in the error is the
// index of the first absent element that an array must hold, not the array's size. With two
// elements, alg at index 2 may be absent but k at index 3 may not, so it says 3; with none, kty is
// passed over and kid gives 1.
TEST(JwkRead, ArrayForm) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  // Unlike in an object, k must have its place filled here, though null is enough. ext and key_ops
  // may be cut off the end.
  const std::vector<Case> cases = {
      {R"(["oct","mp",null,"AAEC"])", "ok"},
      {R"(["oct","mp",null,"AAEC",true,["encrypt"]])", "ok"},
      {R"(["oct","mp"])", "invalid length 3, expected struct Jwk with 6 elements"},
      {R"(["oct"])", "invalid length 1, expected struct Jwk with 6 elements"},
      {R"([])", "invalid length 1, expected struct Jwk with 6 elements"},
      {R"(["oct","mp",null,null])", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(jwk_outcome(c.json), c.outcome) << c.json;
  // A seventh element is an error, not something to skip like an unknown member of an object.
  EXPECT_FALSE(Jwk::from_json(R"(["oct","mp",null,"AAEC",true,["encrypt"],1])"));

  const Jwk four = Jwk::from_json(R"(["oct","mp",null,"AAEC"])").value();
  EXPECT_EQ(four.kty, KeyType::Oct);
  EXPECT_EQ(four.kid, KeyId::mp());
  // An explicit null and elements cut off the end read alike, as empty optionals.
  EXPECT_FALSE(four.alg || four.ext || four.key_ops);
  ASSERT_TRUE(four.k);
  // Four characters of six bits make 24 bits, so AAEC is the three bytes 0, 1, 2.
  EXPECT_EQ(four.k->bytes().size(), 3u);
}

TEST(JwkRead, FieldValues) {
  const Jwk jwk =
      Jwk::from_json(R"({"kty":"oct","kid":"Vault\u0041","alg":"A256GCM","k":"","ext":false,)"
                     R"("key_ops":["decrypt","encrypt","decrypt"]})")
          .value();
  // Unlike k, kid accepts an escape, and the id is built from the unescaped text.
  EXPECT_EQ(jwk.kid, KeyId::from_cow("VaultA"));
  EXPECT_EQ(jwk.alg, KeyAlgorithm::A256Gcm);
  // An empty string is a present component of zero bytes, distinct from an absent or null k.
  ASSERT_TRUE(jwk.k);
  EXPECT_TRUE(jwk.k->bytes().empty());
  // An absent ext would not compare equal to false, so this also shows that the value was stored.
  EXPECT_EQ(jwk.ext, false);
  // Order and repeats are kept; the list is not treated as a set.
  EXPECT_EQ(jwk.key_ops, (std::vector{KeyOp::Decrypt, KeyOp::Encrypt, KeyOp::Decrypt}));
  const Jwk empty_ops = Jwk::from_json(R"({"kid":"mp","key_ops":[]})").value();
  ASSERT_TRUE(empty_ops.key_ops);
  EXPECT_TRUE(empty_ops.key_ops->empty());
}

// Trailing padding of any tested length is accepted, but = before the data is not. Lengths 1 and 5
// fail because the last character brings six bits, too few for a byte. The + and / of plain base64
// are refused in favour of - and _.
TEST(JwkKeyComponent, DecodingRules) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  // An empty optional marks text that must fail. AR decodes as 000000 010001: the first eight bits
  // give 1 and the last four are dropped, so AQ and AR yield the same byte.
  const std::vector<Case> cases = {
      {"", std::vector<std::uint8_t>{}},
      {"AQ", std::vector<std::uint8_t>{1}},
      {"AQ=", std::vector<std::uint8_t>{1}},
      {"AQ==", std::vector<std::uint8_t>{1}},
      {"AQ=====", std::vector<std::uint8_t>{1}},
      {"AR", std::vector<std::uint8_t>{1}},  // left-over bits ignored
      {"-_8", std::vector<std::uint8_t>{0xfb, 0xff}},
      {"A", std::nullopt},
      {"AAAAA", std::nullopt},
      {"+w", std::nullopt},
      {"/w", std::nullopt},
      {"A Q", std::nullopt},
      {"=AQ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto component = JwkKeyComponent::try_from(c.text);
    if (c.bytes) {
      ASSERT_TRUE(component) << c.text;
      EXPECT_TRUE(std::ranges::equal(component->bytes(), *c.bytes)) << c.text;
    } else {
      ASSERT_FALSE(component) << c.text;
      EXPECT_EQ(component.error().log_text().view(), "JwkBadEncoding");
    }
  }
  // Encoding adds no padding: one byte gives two characters and two bytes give three, so text read
  // with = is not written back the same.
  EXPECT_EQ(JwkKeyComponent(std::vector<std::uint8_t>{1, 2, 3}).into_text(), "AQID");
  EXPECT_EQ(JwkKeyComponent(std::vector<std::uint8_t>{1}).into_text(), "AQ");
  EXPECT_EQ(JwkKeyComponent(std::vector<std::uint8_t>{1, 2}).into_text(), "AQI");
}

TEST(JwkRead, PositionsAndTrailingInput) {
  auto error = Jwk::from_json("{\n  \"kid\": 5}").error();
  // Lines and columns count from one: after two spaces, the quoted name, the colon and a space,
  // the 5 stands in column 10.
  EXPECT_EQ(error.to_string().view(),
            "invalid type: integer `5`, expected a string at line 2 column 10");
  EXPECT_TRUE(Jwk::from_json("{\"kid\":\"mp\"}  \n\t"));
  // Whitespace may follow the value, but a second value may not, even a valid one.
  EXPECT_EQ(Jwk::from_json("{\"kid\":\"mp\"} {}").error().message(), "trailing characters");
  // The span refers to this string's storage, so the string has to outlive the call.
  const std::string bytes = R"({"kid":"mp"})";
  EXPECT_TRUE(
      Jwk::from_json(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  // A value already parsed gives errors without position.
  zq_json::Object object;
  object.append("kid", zq_json::Value(5));
  auto from_value = Jwk::from_json_value(zq_json::Value(std::move(object)));
  ASSERT_FALSE(from_value);
  EXPECT_FALSE(from_value.error().position());
}

TEST(JwkWrite, KeysInOrderAndNullsForKAndExt) {
  const Jwk minimal = Jwk::from_json(R"({"kid":"mp"})").value();
  // Absent kty, alg and key_ops are left out, while absent k and ext are written as null. The
  // reader takes those nulls as absent.
  EXPECT_EQ(zq_json::to_string(minimal.serialize()), R"({"kid":"mp","k":null,"ext":null})");
  const std::string full =
      R"({"kty":"oct","kid":"doc-1","alg":"A256GCM","k":"AAEC","ext":true,"key_ops":["encrypt","decrypt"]})";
  // The input already has the writer's member order and spacing, which is what lets the output be
  // compared with it as text.
  const Jwk jwk = Jwk::from_json(full).value();
  EXPECT_EQ(zq_json::to_string(jwk.serialize()), full);
  // Writing leaves the record as it was.
  EXPECT_EQ(zq_json::to_string(jwk.serialize()), full);
  ASSERT_TRUE(jwk.k);
  EXPECT_EQ(jwk.k->bytes().size(), 3u);
  // What the writer produces reads back.
  EXPECT_EQ(zq_json::to_string(Jwk::from_json_value(jwk.serialize()).value().serialize()), full);
}

// A variant may be given as its name or as an object whose one key is the name and whose value is
// null.
TEST(EnumerationRead, StringOrSingleKeyObject) {
  EXPECT_EQ(enum_from_value<KeyAlgorithm>(zq_json::Value("RSA-OAEP-256")).value(),
            KeyAlgorithm::RsaOaep256);
  auto one_key = zq_json::from_text(R"({"A256GCM":null})", read_enum<KeyAlgorithm>);
  EXPECT_EQ(one_key.value(), KeyAlgorithm::A256Gcm);
  // The value beside the name has to be null, since these variants carry no data.
  EXPECT_FALSE(zq_json::from_text(R"({"A256GCM":1})", read_enum<KeyAlgorithm>));
  EXPECT_FALSE(zq_json::from_text("5", read_enum<KeyType>));
  // With a single known spelling the message drops the "one of" used for longer lists.
  EXPECT_EQ(zq_json::from_text(R"("P-384")", read_enum<ec::NamedCurve>).error().message(),
            "unknown variant `P-384`, expected `P-256`");
  EXPECT_EQ(zq_json::to_string(enum_to_value(KeyOp::UnwrapKey)), R"("unwrapKey")");
  EXPECT_EQ(zq_json::to_string(enum_to_value(KeyType::Ec)), R"("EC")");
}

// Builds an RSA record without the members named in `without`, a list with a comma on both sides
// of each name, such as ",n,alg,". The commas keep q from matching inside qi, or p inside dp.
std::string rsa_json(std::string_view without) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"kty", "\"RSA\""}, {"kid", "\"ks\""}, {"alg", "\"RSA-OAEP\""}, {"n", "\"AQAB\""},
      {"e", "\"AQAB\""},  {"d", "\"AQ\""},   {"p", "\"AQ\""},         {"q", "\"AQ\""},
      {"dp", "\"AQ\""},   {"dq", "\"AQ\""},  {"qi", "\"AQ\""},
  };
  std::string json = "{";
  for (const auto& [key, value] : members) {
    if (without.find("," + key + ",") != std::string_view::npos) continue;
    // A size of 1 means that just the opening brace is there, so the first member kept gets no
    // comma even when earlier ones were left out.
    if (json.size() > 1) json += ",";
    json += "\"" + key + "\":" + value;
  }
  return json + "}";
}

// Does the work of jwk_outcome for any record type with a static deserialize function.
template <typename Record>
std::string record_outcome(std::string_view json) {
  auto record = zq_json::from_text(json, Record::deserialize);
  return record ? "ok" : std::string(record.error().message());
}

TEST(JwkRsaRead, RequiredFieldsInDeclaredOrder) {
  EXPECT_EQ(record_outcome<JwkRsa>(rsa_json("")), "ok");
  EXPECT_EQ(record_outcome<JwkRsa>(rsa_json(",qi,")), "missing field `qi`");
  // Both n and alg are missing; alg is reported because it is declared first.
  EXPECT_EQ(record_outcome<JwkRsa>(rsa_json(",n,alg,")), "missing field `alg`");
  // Ten elements end at dq, so qi at index 10 is the first one missing. With eleven, ext and
  // key_ops are absent and the read succeeds.
  EXPECT_EQ(record_outcome<JwkRsa>(R"(["RSA","ks","RSA-OAEP","AQ","AQ","AQ","AQ","AQ","AQ","AQ"])"),
            "invalid length 10, expected struct JwkRsa with 13 elements");
  EXPECT_EQ(
      record_outcome<JwkRsa>(R"(["RSA","ks","RSA-OAEP","AQ","AQ","AQ","AQ","AQ","AQ","AQ","AQ"])"),
      "ok");
  const auto rsa = zq_json::from_text(rsa_json(""), JwkRsa::deserialize).value();
  EXPECT_EQ(rsa.n.bytes().size(), 3u);
  EXPECT_EQ(rsa.kid, KeyId::from_cow("ks"));
}

// y may be absent but d may not. In an array the order is kty, kid, ext, key_ops, crv, x, y, d, so
// y needs a null to hold its place before d.
TEST(JwkEcRead, Rules) {
  const std::string base = R"("kty":"EC","kid":"sig","crv":"P-256","x":"AQ")";
  EXPECT_EQ(record_outcome<JwkEc>("{" + base + R"(,"d":"AQ"})"), "ok");
  EXPECT_EQ(record_outcome<JwkEc>("{" + base + "}"), "missing field `d`");
  EXPECT_EQ(record_outcome<JwkEc>(R"({"kty":"EC","kid":"s","crv":"P-384","x":"AQ","d":"AQ"})"),
            "unknown variant `P-384`, expected `P-256`");
  EXPECT_EQ(record_outcome<JwkEc>(R"(["EC","s",null,null,"P-256","AQ",null,"AQ"])"), "ok");
  EXPECT_EQ(record_outcome<JwkEc>(R"(["EC","s",null,null,"P-256","AQ",null])"),
            "invalid length 7, expected struct JwkEc with 8 elements");
  // ext and key_ops at 2 and 3 may be absent, so the error names index 4, where crv belongs.
  EXPECT_EQ(record_outcome<JwkEc>(R"(["EC","s"])"),
            "invalid length 4, expected struct JwkEc with 8 elements");
  const auto ec = zq_json::from_text("{" + base + R"(,"d":"AQ"})", JwkEc::deserialize).value();
  EXPECT_FALSE(ec.y);
  EXPECT_EQ(ec.kid, "sig");
}

TEST(PublicKeyRead, RsaAndEc) {
  EXPECT_EQ(record_outcome<JwkRsaPublicKey>(
                R"({"kty":"RSA","kid":"k","alg":"RSA-OAEP-256","e":"AQAB","n":"AQ","use":"enc"})"),
            "ok");
  EXPECT_EQ(record_outcome<JwkRsaPublicKey>(R"({"kty":"RSA","kid":"k","e":"AQAB","n":"AQ"})"),
            "missing field `alg`");
  EXPECT_EQ(record_outcome<JwkRsaPublicKey>(R"(1)"),
            "invalid type: integer `1`, expected struct JwkRsaPublicKey");
  EXPECT_EQ(record_outcome<JwkEcPublicKey>(R"({"kty":"EC","kid":"k","crv":"P-256","x":"AQ"})"),
            "ok");
  // The same four values are enough in an object, but an array must also fill index 4.
  EXPECT_EQ(record_outcome<JwkEcPublicKey>(R"(["EC","k","P-256","AQ"])"),
            "invalid length 4, expected struct JwkEcPublicKey with 7 elements");
  EXPECT_EQ(record_outcome<JwkEcPublicKey>(R"({"kty":"EC","kid":"k","crv":"P-521","x":"AQ"})"),
            "unknown variant `P-521`, expected `P-256`");
  // The inner value() unwraps the read result, so the check is on the optional record: null reads
  // successfully as no record.
  EXPECT_FALSE(zq_json::from_text("null", JwkEcPublicKey::deserialize_optional).value());
  EXPECT_TRUE(zq_json::from_text(R"({"kty":"EC","kid":"k","crv":"P-256","x":"AQ"})",
                                 JwkEcPublicKey::deserialize_optional)
                  .value());
  // A cut-off null is a syntax error and must not pass for an absent record.
  EXPECT_FALSE(zq_json::from_text("nul", JwkEcPublicKey::deserialize_optional));
}

}  // namespace
}  // namespace zq_crypto::jwk
