#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/ids/uuid.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/ec.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/key_id.h"
#include "zq-crypto/rsa.h"

namespace zq_crypto::keychain::keyset {

// A keyset's P-256 signing key pair, shared by reference count so that the
// keyset and its users hold it without copying.
class SigningKeyPair {
 public:
  explicit SigningKeyPair(ec::EcdsaKeyPair key_pair)
      : key_pair_(std::make_shared<const ec::EcdsaKeyPair>(std::move(key_pair))) {}

  const ec::EcdsaKeyPair& key_pair() const { return *key_pair_; }

 private:
  std::shared_ptr<const ec::EcdsaKeyPair> key_pair_;
};

// One keyset as the service stores it; the service's keyset record moves
// its fields over unchanged.
struct EncryptedKeyset {
  zq_uuid::Uuid<zq_uuid::Keyset> uuid;
  // "mp" when `enc_sym_key` is sealed with the master unlock key,
  // otherwise the id of the keyset whose RSA key wraps it.
  keys::KeyId encrypted_by;
  std::int64_t sn = 0;
  // The RSA private key as JwkRsa JSON, sealed with this keyset's
  // symmetric key.
  jwe_b::JweB enc_pri_key;
  // The symmetric key as Jwk JSON.
  jwe_b::JweB enc_sym_key;
  jwk::JwkRsaPublicKey pub_key;
  // The P-256 signing key as JwkEc JSON, sealed with the symmetric key.
  std::optional<jwe_b::JweB> enc_spri_key;
  std::optional<jwk::JwkEcPublicKey> spub_key;
};

// One opened keyset. Its id is the key id of its symmetric key.
struct Keyset {
  aes_key::AesKey sym_key;
  zq_uuid::Uuid<zq_uuid::Keyset> uuid;
  std::shared_ptr<const rsa::RsaKeyPair> rsa_key_pair;
  std::optional<SigningKeyPair> signing_key_pair;
  std::int64_t sn = 0;
};

}  // namespace zq_crypto::keychain::keyset
