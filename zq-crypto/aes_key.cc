/*
 * Encrypts and decrypts JWE blobs with a single AES-256-GCM key that is known by a key id.
 * Construction checks the algorithm and key length and keeps both the raw bytes and a prepared
 * cipher. Decryption first matches the blob's header against this key, then picks a path by nonce
 * length: 12 bytes use the prepared cipher, in place where the caller hands the blob over, and 16
 * bytes use the raw key. Encryption draws a new random nonce and puts it in the blob for the
 * reader.
 */
#include "zq-crypto/aes_key.h"

#include "foundation/random/random.h"

namespace zq_crypto::aes_key {

std::expected<DecryptionNonce, Error> DecryptionNonce::try_from(
    std::span<const std::uint8_t> bytes) {
  // Only these two lengths pass; an iv of 13 bytes fails with an error that carries the 13. The
  // length kept below later decides which cipher path is taken.
  if (bytes.size() != 12 && bytes.size() != 16) {
    return std::unexpected(Error::gcm_bad_nonce_len(bytes.size()));
  }
  DecryptionNonce nonce;
  std::ranges::copy(bytes, nonce.bytes_.begin());
  nonce.length_ = bytes.size();
  return nonce;
}

std::expected<AesKey, Error> AesKey::create(jwk::KeyAlgorithm alg, const keys::KeyId& kid,
                                            std::span<const std::uint8_t> key) {
  if (alg != jwk::KeyAlgorithm::A256Gcm) {
    return std::unexpected(Error::wrong_key_type(jwk::KeyType::Oct));
  }
  auto cipher = aes_gcm::PreparedKey::create(key);
  // The prepared key is null when `key` is not exactly 32 bytes, so this is the length check.
  if (!cipher) return std::unexpected(Error(Error::Kind::SymmetricKeyConstructionParam));
  // The raw bytes are kept beside the cipher because to_jwk and the 16-byte nonce path need them.
  return AesKey(kid, zq_opaque_types::SecretBytes(key.begin(), key.end()), std::move(cipher));
}

std::expected<AesKey, Error> AesKey::from_jwk(jwk::Jwk jwk) {
  if (!jwk.k || !jwk.alg) return std::unexpected(Error::symmetric_key_bad_fields(jwk.kid));
  return create(*jwk.alg, jwk.kid, jwk.k->bytes());
}

// The result holds the raw key bytes, so it must be guarded like the key itself.
jwk::Jwk AesKey::to_jwk() const {
  return jwk::Jwk{
      .kty = jwk::KeyType::Oct,
      .kid = kid_,
      .alg = alg(),
      .k = jwk::JwkKeyComponent(std::span<const std::uint8_t>(key_)),
      .ext = true,
      .key_ops = std::vector<jwk::KeyOp>{jwk::KeyOp::Encrypt, jwk::KeyOp::Decrypt},
  };
}

std::expected<DecryptionNonce, Error> AesKey::validate_header(const jwe_b::JweB& blob) const {
  // Any mismatch gives the same error, and it names this key's id and not the blob's. The iv test
  // also has to pass before the dereference below.
  if (blob.cty != jwe_b::kContentType || blob.enc != alg() || blob.kid != kid_ || !blob.iv) {
    return std::unexpected(Error::symmetric_key_bad_fields(kid_));
  }
  return DecryptionNonce::try_from(*blob.iv);
}

std::expected<std::pair<DecryptionNonce, std::span<const std::uint8_t>>, Error>
AesKey::validate_jwe_b(const jwe_b::JweB& blob) const {
  auto nonce = validate_header(blob);
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  if (!blob.data) return std::unexpected(Error(Error::Kind::InvalidDataToDecrypt));
  // The span borrows the blob's data, so the blob must outlive the returned pair.
  return std::pair{*nonce, std::span<const std::uint8_t>(*blob.data)};
}

std::expected<zq_opaque_types::SecretBytes, Error> AesKey::decrypt_jwe_b(
    const jwe_b::JweB& blob) const {
  // A blob without data yields empty bytes before its header is looked at.
  if (!blob.data) return zq_opaque_types::SecretBytes();
  auto checked = validate_jwe_b(blob);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return decrypt_bytes_with_aad(checked->second, checked->first);
}

std::expected<zq_opaque_types::SecretBytes, Error> AesKey::decrypt_jwe_b(
    jwe_b::JweB::ForOpening blob) const {
  return open_in_place(std::move(blob), nullptr);
}

std::expected<zq_opaque_types::SecretBytes, Error> AesKey::Opener::decrypt_jwe_b(
    jwe_b::JweB::ForOpening blob) {
  // Without an opener this passes null, and the prepared cipher then makes its own context copy
  // for the call.
  return key_.open_in_place(std::move(blob), opener_ ? &*opener_ : nullptr);
}

std::expected<zq_opaque_types::SecretBytes, Error> AesKey::open_in_place(
    jwe_b::JweB::ForOpening blob, aes_gcm::Opener* opener) const {
  if (!blob.data) return zq_opaque_types::SecretBytes();
  auto nonce = validate_header(blob.header);
  if (!nonce) return std::unexpected(std::move(nonce.error()));
  // The prepared contexts are set up for 12-byte nonces, so a 16-byte one is decrypted into a new
  // buffer instead of in place.
  if (nonce->kind() != DecryptionNonce::Kind::Twelve) {
    return decrypt_bytes_with_aad(*blob.data, *nonce);
  }
  const auto twelve = nonce->bytes().first<12>();
  if (!(opener != nullptr ? opener->open_in_place(*blob.data, twelve)
                          : cipher_->open_in_place(*blob.data, twelve))) {
    return std::unexpected(Error(Error::Kind::GcmFailedToDecrypt));
  }
  return std::move(*blob.data);
}

// Takes no additional data; the cipher runs with it empty. Input that is too short and a tag that
// does not match end in the same error, so a caller cannot tell them apart.
std::expected<zq_opaque_types::SecretBytes, Error> AesKey::decrypt_bytes_with_aad(
    std::span<const std::uint8_t> ciphertext_and_tag, const DecryptionNonce& nonce) const {
  std::optional<zq_opaque_types::SecretBytes> plaintext;
  if (nonce.kind() == DecryptionNonce::Kind::Twelve) {
    plaintext = cipher_->open(ciphertext_and_tag, nonce.bytes().first<12>());
  } else {
    plaintext = aes_gcm::open_with_raw_key(key_, ciphertext_and_tag, nonce.bytes());
  }
  if (!plaintext) return std::unexpected(Error(Error::Kind::GcmFailedToDecrypt));
  return std::move(*plaintext);
}

std::expected<jwe_b::JweB, Error> AesKey::encrypt(std::span<const std::uint8_t> plaintext) const {
  std::array<std::uint8_t, aes_gcm::kStandardNonceLength> nonce{};
  // On failure the function returns here, so the zero-filled array is never used as a nonce.
  if (!zq_random::random_fill(nonce)) return std::unexpected(Error(Error::Kind::RngError));
  auto sealed = less_safe_encrypt_bytes_with_nonce(*cipher_, plaintext, nonce);
  if (!sealed) return std::unexpected(std::move(sealed.error()));
  // The header is filled with just what validate_header asks for, so the same key can open the
  // result again.
  return jwe_b::JweB{
      .cty = std::string(jwe_b::kContentType),
      .kid = kid_,
      .enc = alg(),
      .iv = std::vector<std::uint8_t>(nonce.begin(), nonce.end()),
      .data = std::move(*sealed),
      .alg = std::nullopt,
      .p2c = std::nullopt,
      .p2s = std::nullopt,
  };
}

// Leaves the choice of nonce to the caller, who must not repeat one under the same key; encrypt
// does this by drawing 12 random bytes for each call.
std::expected<std::vector<std::uint8_t>, Error> AesKey::less_safe_encrypt_bytes_with_nonce(
    const aes_gcm::PreparedKey& cipher, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t, aes_gcm::kStandardNonceLength> nonce) {
  auto sealed = cipher.seal(plaintext, nonce);
  if (!sealed) return std::unexpected(Error(Error::Kind::GcmFailedToEncrypt));
  return std::move(*sealed);
}

}  // namespace zq_crypto::aes_key
