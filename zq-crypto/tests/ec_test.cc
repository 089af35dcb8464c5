/*
 * Checks how a P-256 signing key pair is built from a JWK: which encodings are accepted and which
 * error each defect gives. Both tests start from key records in a shared JSON fixture, and the
 * refusal test edits a copy of one valid record per case, so the edit accounts for the error.
 */
#include "zq-crypto/ec.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_crypto::ec {
namespace {

using testing::base64url_bytes;
using testing::ec_jwk;
using testing::hex;
using testing::load_fixture;

// Loaded once, on first use, and kept for the life of the process, so references into it stay
// valid.
const nlohmann::json& fixture() {
  static const nlohmann::json ec = load_fixture("rsa_ec.json")["ec"];
  return ec;
}

TEST(EcdsaKeyPair, AcceptsCoordinatesShorterThan32Bytes) {
  const auto& jwk = fixture()["jwk_short_x"];
  auto x = base64url_bytes(jwk["x"]);
  // Guards the fixture: x must really lack its leading zero byte. An uncompressed point has
  // 32-byte coordinates, so this x has to be padded on the left to match the expected hex.
  ASSERT_EQ(x.size(), 31u);
  auto point = process_p256_public_key(x, base64url_bytes(jwk["y"])).value();
  EXPECT_EQ(hex(point), fixture()["uncompressed_point"].get<std::string>());

  auto pair = EcdsaKeyPair::try_from(ec_jwk(jwk));
  ASSERT_TRUE(pair.has_value()) << pair.error().log_text().view();
  EXPECT_EQ(pair->kid(), jwk["kid"].get<std::string>());
  EXPECT_TRUE(EcdsaKeyPair::try_from(ec_jwk(fixture()["other_jwk"])).has_value());
}

TEST(EcdsaKeyPair, RefusesKeysThatAreNotOneP256KeyPair) {
  using Edit = std::function<void(nlohmann::json&)>;
  auto set = [](const char* field, std::string value) {
    // The field name is held as a pointer, so pass string literals; the value is copied into the
    // edit.
    return Edit([field, value](nlohmann::json& j) { j[field] = value; });
  };
  // 44 base64url symbols carry 264 bits, which is 33 bytes: 0x01 followed by 32 zeros.
  const std::string thirty_three_bytes = "AQ" + std::string(42, 'A');
  struct Case {
    std::string name;
    Edit edit;
    std::string error;
  };
  // A private scalar must lie between 1 and the group order minus 1. The empty d reads as zero and
  // the last case is the order itself, so the two sit just outside either end.
  const std::vector<Case> cases = {
      {"kty RSA", set("kty", "RSA"), "WrongKeyType(EC)"},
      {"kty oct", set("kty", "oct"), "WrongKeyType(EC)"},
      {"key_ops without sign",
       [](nlohmann::json& j) { j["key_ops"] = nlohmann::json::array({"verify"}); },
       "KeyOperationNotAllowed(Sign)"},
      {"no y", [](nlohmann::json& j) { j.erase("y"); }, "BadEcKeyFields"},
      {"x of 33 bytes", set("x", thirty_three_bytes), "BadEcKeyFields"},
      {"y of 33 bytes", set("y", thirty_three_bytes), "BadEcKeyFields"},
      {"d of 33 bytes", set("d", thirty_three_bytes), "BadEcKeyFields"},
      {"d of another key", [](nlohmann::json& j) { j["d"] = fixture()["jwk_short_x"]["d"]; },
       "BadEcKeyFields"},
      {"point off the curve",
       [](nlohmann::json& j) {
         auto y = j["y"].get<std::string>();
         // Always changes the symbol but keeps the length, so the refusal comes from the curve
         // equation and not from the size check.
         y[5] = y[5] == 'A' ? 'B' : 'A';
         j["y"] = y;
       },
       "BadEcKeyFields"},
      {"d zero", set("d", ""), "BadEcKeyFields"},
      {"d the group order",
       set("d", zq_encoding::base64url<std::string>(
                    zq_encoding::from_hex<zq_encoding::Bytes>(
                        "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551")
                        .value())),
       "BadEcKeyFields"},
  };
  for (const auto& c : cases) {
    // Copies the record, since the edits change it in place and the fixture is shared.
    nlohmann::json record = fixture()["other_jwk"];
    c.edit(record);
    auto pair = EcdsaKeyPair::try_from(ec_jwk(record));
    ASSERT_FALSE(pair.has_value()) << c.name;
    EXPECT_EQ(pair.error().log_text().view(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace zq_crypto::ec
