#pragma once

#include <expected>
#include <span>

#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/error.h"
#include "zq-crypto/hmac.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/key_id.h"

// The keys an item can carry for its attached documents.
namespace zq_crypto::keys {

// The documents' encryption key (AES-256-GCM).
class ItemDocumentEncryptionKey {
 public:
  // Fails as AesKey::create does: WrongKeyType(Oct) for an algorithm other
  // than A256GCM, SymmetricKeyConstructionParam for other than 32 bytes.
  static std::expected<ItemDocumentEncryptionKey, Error> construct_from_item(
      jwk::KeyAlgorithm alg, const KeyId& kid, std::span<const std::uint8_t> key);

  const aes_key::AesKey& key() const { return key_; }
  jwk::Jwk to_jwk() const { return key_.to_jwk(); }

 private:
  explicit ItemDocumentEncryptionKey(aes_key::AesKey key) : key_(std::move(key)) {}
  aes_key::AesKey key_;
};

// The documents' signing key (HMAC-SHA256 over key bytes of any length).
// Carried so that the item can be written back; nothing signs with it.
class ItemDocumentSigningKey {
 public:
  static ItemDocumentSigningKey construct_from_item(const KeyId& kid,
                                                    zq_opaque_types::SecretBytes key);

  const KeyId& kid() const { return kid_; }
  const hmac::HmacSha256Key& hmac_key() const { return hmac_key_; }

  // kty "oct", the kid, alg "A256GCM" (although the key serves HMAC), k the
  // key bytes, ext true, key_ops encrypt and decrypt.
  jwk::Jwk to_jwk() const;

 private:
  ItemDocumentSigningKey(KeyId kid, jwk::JwkKeyComponent key, hmac::HmacSha256Key hmac_key)
      : kid_(std::move(kid)), key_(std::move(key)), hmac_key_(std::move(hmac_key)) {}

  KeyId kid_;
  jwk::JwkKeyComponent key_;
  hmac::HmacSha256Key hmac_key_;
};

}  // namespace zq_crypto::keys
