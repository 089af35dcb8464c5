#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/error.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/key_id.h"
#include "zq-crypto/rsa_ec_import.h"

namespace zq_crypto::rsa {

// The OAEP digest (also used for MGF1) of a key pair: SHA-1 for the JWK
// algorithm "RSA-OAEP", SHA-256 for "RSA-OAEP-256".
enum class OaepHash : std::uint8_t { Sha1, Sha256 };

// An RSA private key that unwraps RSA-OAEP JWE-B blobs (empty label).
// Immutable once made; `decrypt` may run on several threads at once. The
// JWK it was made from is kept, and its components are wiped on release.
class RsaKeyPair {
 public:
  // Builds the key from the JWK's eight components. They must describe one
  // consistent key (n = p*q, dp = d mod (p-1), dq = d mod (q-1),
  // qi*q = 1 mod p, 0 < d < n), with a modulus of 2048 to 8192 bits and an
  // odd public exponent from 3 to 2^33 - 1; otherwise RsaInvalidPublicKey
  // with one of the reason texts below. Then the JWK's `alg` picks the OAEP
  // digest: anything but "RSA-OAEP" or "RSA-OAEP-256" gives
  // WrongKeyType(RSA). `kty` and `ext` are not looked at.
  static std::expected<RsaKeyPair, Error> from_jwk(jwk::JwkRsa jwk);

  const keys::KeyId& kid() const { return kid_; }
  const std::optional<std::vector<jwk::KeyOp>>& key_ops() const { return key_ops_; }
  OaepHash oaep_hash() const { return oaep_hash_; }
  // RSA-OAEP or RSA-OAEP-256, the algorithm blobs for this key must name.
  jwk::KeyAlgorithm alg() const;

  // The plaintext of an RSA-OAEP blob made for this key: KeyOperationNotAllowed(Decrypt)
  // when `key_ops` is present without "decrypt"; RsaDecryptFailed when the
  // blob's kid or enc differ from the key's or the decryption fails;
  // InvalidDataToDecrypt when the blob has no `data`.
  std::expected<zq_opaque_types::SecretBytes, Error> decrypt(const jwe_b::JweB& blob) const;

 private:
  RsaKeyPair(keys::KeyId kid, jwk::JwkRsa jwk, OaepHash oaep_hash, key_import::Key key_pair);

  keys::KeyId kid_;
  jwk::JwkRsa jwk_;
  std::optional<std::vector<jwk::KeyOp>> key_ops_;
  OaepHash oaep_hash_;
  key_import::Key key_pair_;
};

// Reason texts of RsaInvalidPublicKey.
namespace reasons {
inline constexpr std::string_view kInvalidComponent = "InvalidComponent";
inline constexpr std::string_view kTooSmall = "TooSmall";
inline constexpr std::string_view kTooLarge = "TooLarge";
inline constexpr std::string_view kInconsistentComponents = "InconsistentComponents";
inline constexpr std::string_view kUnexpectedError = "UnexpectedError";
}  // namespace reasons

}  // namespace zq_crypto::rsa
