#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/aes_gcm.h"
#include "zq-crypto/error.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/key_id.h"

namespace zq_crypto::aes_key {

// A nonce accepted for opening: 12 bytes (standard GCM) or 16 bytes.
class DecryptionNonce {
 public:
  enum class Kind : std::uint8_t { Twelve, Sixteen };

  // Fails with GcmBadNonceLen carrying the length for any other length.
  static std::expected<DecryptionNonce, Error> try_from(std::span<const std::uint8_t> bytes);

  Kind kind() const { return length_ == 12 ? Kind::Twelve : Kind::Sixteen; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), length_}; }

  bool operator==(const DecryptionNonce& other) const {
    return std::ranges::equal(bytes(), other.bytes());
  }

 private:
  DecryptionNonce() = default;
  std::array<std::uint8_t, 16> bytes_{};
  std::size_t length_ = 0;
};

// A 256-bit AES-GCM key with its key id. Immutable; copies share the
// prepared cipher and hold their own copy of the key bytes, which are wiped
// (whole capacity) on release. One key may seal and open on several threads
// at once.
class AesKey {
 public:
  // The key for `alg` (must be A256GCM, else WrongKeyType(Oct)) and exactly
  // 32 key bytes (else SymmetricKeyConstructionParam). Both are copied.
  static std::expected<AesKey, Error> create(jwk::KeyAlgorithm alg, const keys::KeyId& kid,
                                             std::span<const std::uint8_t> key);
  // The key from a JWK's `alg`, `kid` and `k` (SymmetricKeyBadFields with
  // the JWK's kid when `k` or `alg` is missing). The JWK is consumed and so
  // its key bytes wiped, whatever the result.
  static std::expected<AesKey, Error> from_jwk(jwk::Jwk jwk);

  const keys::KeyId& kid() const { return kid_; }
  jwk::KeyAlgorithm alg() const { return jwk::KeyAlgorithm::A256Gcm; }
  // The raw key bytes, for derivations. Never log them.
  std::span<const std::uint8_t> key_bytes() const { return key_; }

  // {"kty":"oct","kid":..,"alg":"A256GCM","k":..,"ext":true,"key_ops":["encrypt","decrypt"]}
  jwk::Jwk to_jwk() const;

  // Checks that `blob` was made for this key; gives its nonce and a view of
  // its `data` (valid while `blob` lives).
  std::expected<std::pair<DecryptionNonce, std::span<const std::uint8_t>>, Error> validate_jwe_b(
      const jwe_b::JweB& blob) const;

  // The plaintext of `blob`. A blob without `data` opens to the empty
  // plaintext without any other check.
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt_jwe_b(const jwe_b::JweB& blob) const;
  // The same for a blob read with JweB::from_json_for_opening: its data,
  // held apart, becomes the plaintext in place (no second buffer).
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt_jwe_b(
      jwe_b::JweB::ForOpening blob) const;

  // Opens blobs of this key one after another (a listing's overviews) on
  // one cipher state made once: decrypt_jwe_b(ForOpening) with the same
  // outcomes. Used by one thread at a time, while the key lives.
  class Opener {
   public:
    std::expected<zq_opaque_types::SecretBytes, Error> decrypt_jwe_b(jwe_b::JweB::ForOpening blob);

   private:
    friend class AesKey;
    Opener(const AesKey& key, std::optional<aes_gcm::Opener> opener)
        : key_(key), opener_(std::move(opener)) {}
    const AesKey& key_;
    std::optional<aes_gcm::Opener> opener_;  // none if the state could not be copied
  };
  Opener opener() const { return Opener(*this, aes_gcm::Opener::create(*cipher_)); }

  // Opens ciphertext followed by its 16-byte tag with empty additional
  // data; GcmFailedToDecrypt on any failure, with no partial plaintext.
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt_bytes_with_aad(
      std::span<const std::uint8_t> ciphertext_and_tag, const DecryptionNonce& nonce) const;

  // Seals `plaintext` under a fresh random 12-byte nonce into a new JWE-B
  // carrying this key's id. RngError when no nonce can be drawn.
  std::expected<jwe_b::JweB, Error> encrypt(std::span<const std::uint8_t> plaintext) const;

  // Seals under the given nonce, which the caller must never reuse with
  // the same key. GcmFailedToEncrypt over the GCM length limit.
  static std::expected<std::vector<std::uint8_t>, Error> less_safe_encrypt_bytes_with_nonce(
      const aes_gcm::PreparedKey& cipher, std::span<const std::uint8_t> plaintext,
      std::span<const std::uint8_t, aes_gcm::kStandardNonceLength> nonce);

 private:
  // The blob's nonce once its content type, algorithm, key id and nonce
  // are this key's.
  std::expected<DecryptionNonce, Error> validate_header(const jwe_b::JweB& blob) const;
  // decrypt_jwe_b(ForOpening), on `opener`'s state when given.
  std::expected<zq_opaque_types::SecretBytes, Error> open_in_place(jwe_b::JweB::ForOpening blob,
                                                                   aes_gcm::Opener* opener) const;

  AesKey(keys::KeyId kid, zq_opaque_types::SecretBytes key,
         std::shared_ptr<const aes_gcm::PreparedKey> cipher)
      : kid_(std::move(kid)), key_(std::move(key)), cipher_(std::move(cipher)) {}

  keys::KeyId kid_;
  zq_opaque_types::SecretBytes key_;
  std::shared_ptr<const aes_gcm::PreparedKey> cipher_;
};

}  // namespace zq_crypto::aes_key
