#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "zq-crypto/jwk_enums.h"
#include "zq-crypto/jwk_key_component.h"
#include "zq-crypto/key_id.h"

// The key records read from JSON Web Keys. Records own their components,
// which are wiped when a record is released.
//
// Readers accept the object form (unknown keys skipped, a known key twice
// refused, the first missing required field reported) and the array form
// (values in declared order). They check form only; whether a record suits
// a key is decided where the key is built. `from_json` reads a whole text
// (only whitespace may follow the record) and its errors carry the position
// " at line L column C"; values already parsed carry none.
namespace zq_crypto::jwk {

// A symmetric key ("oct").
struct Jwk {
  std::optional<KeyType> kty;
  keys::KeyId kid;
  std::optional<KeyAlgorithm> alg;
  std::optional<JwkKeyComponent> k;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;

  static std::expected<Jwk, zq_json::Error> deserialize(zq_json::Reader& reader);
  static std::expected<Jwk, zq_json::Error> from_json(std::string_view text);
  static std::expected<Jwk, zq_json::Error> from_json(std::span<const std::uint8_t> bytes);
  static std::expected<Jwk, zq_json::Error> from_json_value(const zq_json::Value& value);

  // The object {"kty"?, "kid", "alg"?, "k" (or null), "ext" (or null),
  // "key_ops"?}, keys in that order; "?" keys only when present. The record
  // is unchanged. A Cek kid is a broken invariant.
  zq_json::Value serialize() const;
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

  static std::expected<JwkRsa, zq_json::Error> deserialize(zq_json::Reader& reader);
  static std::expected<JwkRsa, zq_json::Error> from_json(std::span<const std::uint8_t> bytes);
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

  static std::expected<JwkEc, zq_json::Error> deserialize(zq_json::Reader& reader);
  static std::expected<JwkEc, zq_json::Error> from_json(std::span<const std::uint8_t> bytes);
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

  static std::expected<JwkRsaPublicKey, zq_json::Error> deserialize(zq_json::Reader& reader);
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

  static std::expected<JwkEcPublicKey, zq_json::Error> deserialize(zq_json::Reader& reader);
  // JSON null gives nothing; anything else is read as a JwkEcPublicKey.
  static std::expected<std::optional<JwkEcPublicKey>, zq_json::Error> deserialize_optional(
      zq_json::Reader& reader);
};

}  // namespace zq_crypto::jwk
