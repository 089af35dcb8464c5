/*
 * Wraps the two keys an item holds for its documents: the encryption key leaves all checks to
 * AesKey, while the signing key takes bytes of any length and cannot fail.
 */
#include "zq-crypto/item_document_keys.h"

namespace zq_crypto::keys {

std::expected<ItemDocumentEncryptionKey, Error> ItemDocumentEncryptionKey::construct_from_item(
    jwk::KeyAlgorithm alg, const KeyId& kid, std::span<const std::uint8_t> key) {
  auto aes = aes_key::AesKey::create(alg, kid, key);
  if (!aes) return std::unexpected(std::move(aes.error()));
  return ItemDocumentEncryptionKey(std::move(*aes));
}

ItemDocumentSigningKey ItemDocumentSigningKey::construct_from_item(
    const KeyId& kid, zq_opaque_types::SecretBytes key) {
  // Prepared while `key` still holds its bytes; the next line moves them into the JWK component.
  hmac::HmacSha256Key hmac_key(key);
  return ItemDocumentSigningKey(kid, jwk::JwkKeyComponent(std::move(key)), std::move(hmac_key));
}

jwk::Jwk ItemDocumentSigningKey::to_jwk() const {
  return jwk::Jwk{
      .kty = jwk::KeyType::Oct,
      .kid = kid_,
      .alg = jwk::KeyAlgorithm::A256Gcm,
      .k = key_,
      .ext = true,
      .key_ops = std::vector<jwk::KeyOp>{jwk::KeyOp::Encrypt, jwk::KeyOp::Decrypt},
  };
}

}  // namespace zq_crypto::keys
