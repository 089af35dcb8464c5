#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zq-crypto/jwk_enums.h"
#include "zq-crypto/jwk_key_component.h"
#include "zq-crypto/key_id.h"

// The key records read from JSON Web Keys. Records own their components,
// which are wiped when a record is released.
namespace zq_crypto::jwk {

// A symmetric key ("oct").
struct Jwk {
  std::optional<KeyType> kty;
  keys::KeyId kid;
  std::optional<KeyAlgorithm> alg;
  std::optional<JwkKeyComponent> k;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

// An RSA private key (components as RFC 7518 section 6.3).
struct JwkRsa {
  KeyType kty;
  keys::KeyId kid;
  KeyAlgorithm alg;
  JwkKeyComponent n;
  JwkKeyComponent e;
  JwkKeyComponent d;
  JwkKeyComponent p;
  JwkKeyComponent q;
  JwkKeyComponent dp;
  JwkKeyComponent dq;
  JwkKeyComponent qi;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

// An elliptic-curve private key (RFC 7518 section 6.2). Its kid is plain
// text.
struct JwkEc {
  KeyType kty;
  std::string kid;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  ec::NamedCurve crv;
  JwkKeyComponent x;
  std::optional<JwkKeyComponent> y;
  JwkKeyComponent d;
};

// An RSA public key, as the service's keyset records carry it.
struct JwkRsaPublicKey {
  KeyType kty;
  keys::KeyId kid;
  KeyAlgorithm alg;
  JwkKeyComponent e;
  JwkKeyComponent n;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

// A P-256 public key, as the service's keyset records carry it.
struct JwkEcPublicKey {
  KeyType kty;
  std::string kid;
  ec::NamedCurve crv;
  JwkKeyComponent x;
  std::optional<JwkKeyComponent> y;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

}  // namespace zq_crypto::jwk
