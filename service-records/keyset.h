#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/key_id.h"
#include "zq-crypto/keyset.h"

// The account's keysets as the service answers the keysets route. Only
// read, never written. Both records read as an object (unknown keys
// skipped, a known key twice refused, the first missing required key in
// declared order reported) or as an array of all their values in declared
// order, the optional ones included as null.
namespace zq_q4_types::keyset {

// One keyset, still encrypted.
struct Keyset {
  zq_uuid::Uuid<zq_uuid::Keyset> uuid;
  // "mp" for the master unlock key, else the id of the encrypting keyset.
  zq_crypto::keys::KeyId encrypted_by;
  std::int64_t sn = 0;
  zq_crypto::jwe_b::JweB enc_pri_key;
  zq_crypto::jwe_b::JweB enc_sym_key;
  zq_crypto::jwk::JwkRsaPublicKey pub_key;
  // Absent or null gives none.
  std::optional<zq_crypto::jwe_b::JweB> enc_spri_key;
  std::optional<zq_crypto::jwk::JwkEcPublicKey> spub_key;

  static std::expected<Keyset, zq_json::Error> deserialize(zq_json::Reader& reader);

  // Moves the fields over into the keychain's form.
  zq_crypto::keychain::keyset::EncryptedKeyset into_encrypted_keyset() &&;
};

// Every keyset of the account, in the service's order.
struct KeysetsResponse {
  std::int64_t version = 0;
  std::vector<Keyset> keysets;

  static std::expected<KeysetsResponse, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::keyset
