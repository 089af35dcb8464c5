/*
 * Checks how a Muk is built from a JWK, how named subkeys are derived from it, and how item
 * document keys are accepted, refused and exported. The Muk tests start from muk_jwk, whose
 * defaults make a valid key; a refusal case changes one argument and compares the error's log
 * text. The subkey test recomputes each key with kdf::hkdf256, which fixes the label as info and
 * an empty salt. The document keys are read back through to_jwk, and the signing key also through
 * an HMAC tag.
 */
#include "zq-crypto/muk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/json/writer.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/item_document_keys.h"
#include "zq-crypto/kdf.h"

namespace zq_crypto {
namespace {

using jwk::KeyAlgorithm;
using keys::KeyId;

// Byte i is i * 7 + 1, so the default 32 bytes run 1, 8, 15 up to 218 without wrapping or
// repeating. Passing one argument breaks one rule while the rest of the record stays valid.
jwk::Jwk muk_jwk(std::optional<KeyAlgorithm> alg = KeyAlgorithm::A256Gcm, std::size_t length = 32) {
  std::vector<std::uint8_t> k(length);
  for (std::size_t i = 0; i < length; ++i) k[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return jwk::Jwk{.kty = jwk::KeyType::Oct,
                  .kid = KeyId::mp(),
                  .alg = alg,
                  .k = jwk::JwkKeyComponent(k),
                  .ext = std::nullopt,
                  .key_ops = std::nullopt};
}

TEST(Muk, NewFromJwkPassesOnKeyRefusals) {
  EXPECT_TRUE(muk::Muk::new_from_jwk(muk_jwk()));
  EXPECT_FALSE(muk::Muk::new_from_jwk(muk_jwk())->derivation());
  // A non-AES algorithm is reported by key type, a missing algorithm by key id, and 31 bytes, one
  // short of an AES-256 key, as a construction error.
  EXPECT_EQ(muk::Muk::new_from_jwk(muk_jwk(KeyAlgorithm::RsaOaep)).error().log_text().view(),
            "WrongKeyType(Oct)");
  EXPECT_EQ(muk::Muk::new_from_jwk(muk_jwk(std::nullopt)).error().log_text().view(),
            "SymmetricKeyBadFields(Mp)");
  EXPECT_EQ(muk::Muk::new_from_jwk(muk_jwk(KeyAlgorithm::A256Gcm, 31)).error().log_text().view(),
            "SymmetricKeyConstructionParam");
}

TEST(Muk, SubKeysAreHkdfOfTheLabelAndDistinct) {
  const muk::Muk key = muk::Muk::new_from_jwk(muk_jwk()).value();
  struct Case {
    // A pointer to a const member function lets one loop body call the different derivations
    // through key.*c.derive.
    std::expected<aes_key::AesKey, Error> (muk::Muk::*derive)() const;
    std::string label;
  };
  // The label goes into HKDF, so changing one character of it gives another key, and data sealed
  // under the old one no longer opens.
  const std::vector<Case> cases = {
      {&muk::Muk::derive_srp_x_key, "srpxkey"},
      {&muk::Muk::derive_account_resources_key, "accountresourceskey"},
      {&muk::Muk::derive_search_weights_key, "searchweightskey"},
      {&muk::Muk::derive_share_item_settings_key, "shareitemsettingskey"},
      {&muk::Muk::derive_url_autofill_parent_key, "q4x_autofill_parent_key"},
  };
  // Starting with the parent's own bytes makes a subkey that merely repeats the parent fail too.
  std::vector<std::vector<std::uint8_t>> seen = {
      {key.key().key_bytes().begin(), key.key().key_bytes().end()}};
  for (const auto& c : cases) {
    const aes_key::AesKey sub = (key.*c.derive)().value();
    // The second derivation must match the first in bytes and id, as nothing random may enter.
    const aes_key::AesKey again = (key.*c.derive)().value();
    EXPECT_EQ(sub.kid().to_text(), c.label);
    EXPECT_EQ(sub.kid().kind(), KeyId::Kind::Uuid);
    EXPECT_TRUE(std::ranges::equal(sub.key_bytes(), again.key_bytes())) << c.label;
    EXPECT_EQ(sub.kid(), again.kid());
    // The label is the second argument, the info; the salt comes last and is empty.
    const auto expected = kdf::hkdf256(
        key.key().key_bytes(),
        std::span(reinterpret_cast<const std::uint8_t*>(c.label.data()), c.label.size()), {});
    EXPECT_TRUE(std::ranges::equal(sub.key_bytes(), expected)) << c.label;
    std::vector<std::uint8_t> bytes(sub.key_bytes().begin(), sub.key_bytes().end());
    EXPECT_TRUE(std::ranges::find(seen, bytes) == seen.end()) << c.label;
    seen.push_back(std::move(bytes));
  }
  // This label has no row in the table above, so only its text is checked.
  EXPECT_EQ(muk::label(muk::SubkeyType::ConfirmationSigner), "confirmationsigner");
}

TEST(ItemDocumentKeys, EncryptionKeyRefusals) {
  using keys::ItemDocumentEncryptionKey;
  const KeyId kid = KeyId::from_cow("doc");
  EXPECT_EQ(ItemDocumentEncryptionKey::construct_from_item(KeyAlgorithm::RsaOaep, kid,
                                                           std::vector<std::uint8_t>(32))
                .error()
                .log_text(),
            "WrongKeyType(Oct)");
  // 16 bytes would suit AES-128, but A256GCM takes exactly 32.
  EXPECT_EQ(ItemDocumentEncryptionKey::construct_from_item(KeyAlgorithm::A256Gcm, kid,
                                                           std::vector<std::uint8_t>(16))
                .error()
                .log_text(),
            "SymmetricKeyConstructionParam");
  auto key = ItemDocumentEncryptionKey::construct_from_item(KeyAlgorithm::A256Gcm, kid,
                                                            std::vector<std::uint8_t>(32, 9));
  ASSERT_TRUE(key);
  jwk::Jwk exported = key->to_jwk();
  EXPECT_EQ(exported.kid, kid);
  EXPECT_EQ(exported.alg, KeyAlgorithm::A256Gcm);
}

TEST(ItemDocumentKeys, SigningKeyAcceptsAnyLength) {
  using keys::ItemDocumentSigningKey;
  // HMAC sets no key length. 64 bytes is the SHA-256 block, and 65 is the first length at which
  // HMAC hashes the key before use.
  for (std::size_t length : {0, 1, 32, 64, 65, 200}) {
    zq_opaque_types::SecretBytes bytes(length, 0x5a);
    auto key = ItemDocumentSigningKey::construct_from_item(KeyId::from_cow("sig"), bytes);
    jwk::Jwk exported = key.to_jwk();
    EXPECT_EQ(exported.kty, jwk::KeyType::Oct);
    EXPECT_EQ(exported.kid, KeyId::from_cow("sig"));
    EXPECT_EQ(exported.alg, KeyAlgorithm::A256Gcm);
    // Stops here when k is absent, because the next check dereferences it.
    ASSERT_TRUE(exported.k);
    EXPECT_TRUE(std::ranges::equal(exported.k->bytes(), bytes));
    EXPECT_EQ(exported.ext, true);
    EXPECT_EQ(exported.key_ops, (std::vector{jwk::KeyOp::Encrypt, jwk::KeyOp::Decrypt}));
  }
  // An empty key still writes "k":"" instead of dropping the member, and the literal also fixes
  // the member order.
  auto empty = ItemDocumentSigningKey::construct_from_item(KeyId::from_cow("sig"), {});
  EXPECT_EQ(
      zq_json::to_string(empty.to_jwk().serialize()),
      R"({"kty":"oct","kid":"sig","alg":"A256GCM","k":"","ext":true,"key_ops":["encrypt","decrypt"]})");
  // The HMAC key is the RFC 4231 one: key "Jefe".
  const std::string jefe = "Jefe";
  auto key = ItemDocumentSigningKey::construct_from_item(
      KeyId::from_cow("sig"), zq_opaque_types::SecretBytes(jefe.begin(), jefe.end()));
  const std::string data = "what do ya want for nothing?";
  const auto tag = key.hmac_key().sign(
      std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  // Both sides become base64url text, so they compare whatever byte containers they come in.
  EXPECT_EQ(
      zq_encoding::base64url(tag),
      zq_encoding::base64url(
          zq_encoding::from_hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")
              .value()));
}

}  // namespace
}  // namespace zq_crypto
