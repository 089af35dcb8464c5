/*
 * Loads RSA private keys and encrypted blobs from a JSON fixture and runs them through
 * RsaKeyPair::from_jwk and decrypt. The success test opens one plaintext under two OAEP hashes.
 * The two refusal tests work from tables: each row edits a fresh copy of a good record, and the
 * resulting error text must match exactly. Failures of from_jwk concern the key's own numbers and
 * algorithm, while failures of decrypt concern permissions and the blob.
 */
#include "zq-crypto/rsa.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_crypto::rsa {
namespace {

using testing::jwe;
using testing::load_fixture;
using testing::rsa_jwk;

// The file is read on the first call and shared afterwards, so tests copy a record before editing
// it. The names looked up must exist, since operator[] on a const nlohmann object doesn't add a
// missing member and has no defined result for one.
const nlohmann::json& fixture() {
  static const nlohmann::json rsa = load_fixture("rsa_ec.json")["rsa"];
  return rsa;
}

std::string text(const zq_opaque_types::SecretBytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(RsaKeyPair, DecryptsOaepWithSha1AndSha256) {
  auto sha1_key = RsaKeyPair::from_jwk(rsa_jwk(fixture()["jwk_oaep"])).value();
  auto sha256_key = RsaKeyPair::from_jwk(rsa_jwk(fixture()["jwk_oaep256"])).value();
  EXPECT_EQ(sha1_key.alg(), jwk::KeyAlgorithm::RsaOaep);
  EXPECT_EQ(sha256_key.alg(), jwk::KeyAlgorithm::RsaOaep256);

  const std::string plaintext = fixture()["plaintext"];
  EXPECT_EQ(text(sha1_key.decrypt(jwe(fixture()["jwe_oaep"])).value()), plaintext);
  EXPECT_EQ(text(sha256_key.decrypt(jwe(fixture()["jwe_oaep256"])).value()), plaintext);
}

TEST(RsaKeyPair, RefusesComponentsThatDoNotMakeOneKey) {
  using Edit = std::function<void(nlohmann::json&)>;
  // Captures by value because the Edit runs after this call has returned. field is kept as a bare
  // pointer, so it must be a string literal or live as long.
  auto set = [](const char* field, std::string value) {
    return Edit([field, value](nlohmann::json& j) { j[field] = value; });
  };
  struct Case {
    std::string name;
    Edit edit;
    std::string error;
  };
  // Inconsistent means the numbers don't belong together; invalid means one number is unacceptable
  // by itself, whatever the others are.
  const std::string inconsistent = "RsaInvalidPublicKey(InconsistentComponents)";
  const std::string invalid = "RsaInvalidPublicKey(InvalidComponent)";
  // The modulus over the limit has 1376 base64url characters, which make 1032 bytes, more than the
  // 1024 that 8192 bits fill.
  const std::vector<Case> cases = {
      {"dp swapped with dq", [](nlohmann::json& j) { std::swap(j["dp"], j["dq"]); }, inconsistent},
      {"p and q swapped, CRT values kept", [](nlohmann::json& j) { std::swap(j["p"], j["q"]); },
       inconsistent},
      {"qi of another key", [](nlohmann::json& j) { j["qi"] = fixture()["jwk_1024"]["qi"]; },
       inconsistent},
      {"d replaced by dp", [](nlohmann::json& j) { j["d"] = j["dp"]; }, inconsistent},
      {"one character of n changed",
       [](nlohmann::json& j) {
         auto n = j["n"].get<std::string>();
         // Picks a character that surely differs: 'A' becomes 'B', and others become 'A'. The text
         // stays valid base64url of the same length, so the comparison of components has to catch
         // it.
         n[100] = n[100] == 'A' ? 'B' : 'A';
         j["n"] = n;
       },
       inconsistent},
      {"d not below n", [](nlohmann::json& j) { j["d"] = j["n"]; }, inconsistent},
      {"p is one", set("p", "AQ"), invalid},
      {"q is zero", set("q", ""), invalid},
      {"d is zero", set("d", "AA"), invalid},
      {"even public exponent", set("e", "AQAA"), invalid},
      {"public exponent one", set("e", "AQ"), invalid},
      {"public exponent over 33 bits", set("e", "BAAAAAE"), invalid},
      {"1024-bit modulus", [](nlohmann::json& j) { j = fixture()["jwk_1024"]; },
       "RsaInvalidPublicKey(TooSmall)"},
      {"modulus over 8192 bits", set("n", "B" + std::string(1375, 'A')),
       "RsaInvalidPublicKey(TooLarge)"},
      {"algorithm A256GCM", set("alg", "A256GCM"), "WrongKeyType(RSA)"},
  };
  for (const auto& c : cases) {
    nlohmann::json record = fixture()["jwk_oaep"];
    c.edit(record);
    auto key = RsaKeyPair::from_jwk(rsa_jwk(record));
    ASSERT_FALSE(key.has_value()) << c.name;
    EXPECT_EQ(key.error().log_text().view(), c.error) << c.name;
  }
}

TEST(RsaKeyPair, DecryptChecksOperationsKeyIdAlgorithmAndData) {
  const std::string kid = fixture()["jwk_oaep"]["kid"];
  struct Case {
    std::string name;
    std::function<void(nlohmann::json& key, nlohmann::json& blob)> edit;
    std::string error;
  };
  // decryption_kid names the key, while specified_kid and alg come from the blob, as the two
  // mismatch rows below show.
  const std::string failed = "RsaDecryptFailed { decryption_kid: Uuid(" + kid +
                             "), specified_kid: Uuid(" + kid + "), alg: RSAOAEP }";
  // An empty key_ops list forbids decryption just as a list without decrypt does. Absent data has
  // an error of its own, but empty data fails as a decryption.
  const std::vector<Case> cases = {
      {"key_ops without decrypt",
       [](auto& key, auto&) {
         key["key_ops"] = nlohmann::json::array({"encrypt", "unwrapKey"});
       },
       "KeyOperationNotAllowed(Decrypt)"},
      {"empty key_ops", [](auto& key, auto&) { key["key_ops"] = nlohmann::json::array(); },
       "KeyOperationNotAllowed(Decrypt)"},
      {"blob for RSA-OAEP-256", [](auto&, auto& blob) { blob = fixture()["jwe_oaep256"]; },
       "RsaDecryptFailed { decryption_kid: Uuid(" + kid + "), specified_kid: Uuid(" + kid +
           "), alg: RSAOAEP256 }"},
      {"blob for another key", [](auto&, auto& blob) { blob["kid"] = "mp"; },
       "RsaDecryptFailed { decryption_kid: Uuid(" + kid + "), specified_kid: Mp, alg: RSAOAEP }"},
      {"blob without data", [](auto&, auto& blob) { blob.erase("data"); }, "InvalidDataToDecrypt"},
      {"empty data", [](auto&, auto& blob) { blob["data"] = ""; }, failed},
      {"truncated data",
       [](auto&, auto& blob) {
         // blob is an auto parameter, so its type is dependent and get needs the template keyword.
         // 300 base64url characters still decode, to 225 bytes, so the refusal comes from
         // decryption.
         blob["data"] = blob["data"].template get<std::string>().substr(0, 300);
       },
       failed},
      {"changed data",
       [](auto&, auto& blob) {
         auto data = blob["data"].template get<std::string>();
         data[10] = data[10] == 'A' ? 'B' : 'A';
         blob["data"] = data;
       },
       failed},
  };
  for (const auto& c : cases) {
    nlohmann::json key = fixture()["jwk_oaep"];
    nlohmann::json blob = fixture()["jwe_oaep"];
    c.edit(key, blob);
    // Loading must succeed even for the rows that edit key_ops: permissions are checked in
    // decrypt, not in from_jwk.
    auto pair = RsaKeyPair::from_jwk(rsa_jwk(key)).value();
    auto plaintext = pair.decrypt(jwe(blob));
    ASSERT_FALSE(plaintext.has_value()) << c.name;
    EXPECT_EQ(plaintext.error().log_text().view(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zq_crypto::rsa
