#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "zq-crypto/error.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/rsa_ec_import.h"

namespace zq_crypto::ec {

// SEC 1 uncompressed P-256 point: 0x04, then x and y as 32 bytes each.
using UncompressedPoint = std::array<std::uint8_t, 65>;

// The uncompressed point of the coordinates `x` and `y`, each left-padded
// with zero bytes to 32; BadEcKeyFields when either is longer than 32
// bytes. The point is not checked against the curve here.
std::expected<UncompressedPoint, Error> process_p256_public_key(std::span<const std::uint8_t> x,
                                                                std::span<const std::uint8_t> y);

// A P-256 key pair for ECDSA with SHA-256, made from a private JWK.
// Immutable; nothing signs with it yet, it is only held.
class EcdsaKeyPair {
 public:
  // `kty` must be EC (else WrongKeyType(EC)); `key_ops`, when present, must
  // hold "sign" (else KeyOperationNotAllowed(Sign)); `y` must be present, x,
  // y and d at most 32 bytes, the point on the curve and d the private key
  // of that point (else BadEcKeyFields). The JWK is consumed, its
  // components wiped.
  static std::expected<EcdsaKeyPair, Error> try_from(jwk::JwkEc jwk);

  const std::string& kid() const { return kid_; }

 private:
  EcdsaKeyPair(std::string kid, key_import::Key key_pair)
      : kid_(std::move(kid)), key_pair_(std::move(key_pair)) {}

  std::string kid_;
  key_import::Key key_pair_;
};

}  // namespace zq_crypto::ec
