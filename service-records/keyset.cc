/*
 * Reads the keysets answer into KeysetsResponse, whose list is filled by running
 * Keyset::deserialize on its elements. A keyset is first gathered in local variables and built
 * only once its record has been read whole; nothing is decrypted here. into_encrypted_keyset then
 * hands the parts to the keychain's own type.
 */
#include "service-records/keyset.h"

#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::keyset {
namespace {

using zq_crypto::jwe_b::JweB;
using zq_crypto::jwk::JwkEcPublicKey;
using zq_crypto::jwk::JwkRsaPublicKey;
using zq_crypto::keys::KeyId;
using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

// Declared in the order of Keyset's members, which is also the order in which missing required
// keys are looked for: with encryptedBy and pubKey both absent, the error names encryptedBy.
enum class KeysetKey : std::uint8_t {
  kUuid,
  kEncryptedBy,
  kSn,
  kEncPriKey,
  kEncSymKey,
  kPubKey,
  kEncSPriKey,
  kSpubKey,
};
constexpr KeysetKey last_value(KeysetKey) { return KeysetKey::kSpubKey; }
constexpr Field keyset_field(KeysetKey key) {
  switch (key) {
    case KeysetKey::kUuid:
      return {"uuid"};
    case KeysetKey::kEncryptedBy:
      return {"encryptedBy"};
    case KeysetKey::kSn:
      return {"sn"};
    case KeysetKey::kEncPriKey:
      return {"encPriKey"};
    case KeysetKey::kEncSymKey:
      return {"encSymKey"};
    case KeysetKey::kPubKey:
      return {"pubKey"};
    case KeysetKey::kEncSPriKey:
      return {"encSPriKey", Presence::kOptional};
    case KeysetKey::kSpubKey:
      return {"spubKey", Presence::kOptional};
  }
  return {};
}
constexpr auto kKeysetRecord = zq_json::record_spec<keyset_field>("struct Keyset");

enum class ResponseKey : std::uint8_t { kVersion, kKeysets };
constexpr ResponseKey last_value(ResponseKey) { return ResponseKey::kKeysets; }
// Both keys are required: {"version": 1} alone is refused for want of keysets, not taken as an
// empty list.
constexpr Field response_field(ResponseKey key) {
  switch (key) {
    case ResponseKey::kVersion:
      return {"version"};
    case ResponseKey::kKeysets:
      return {"keysets"};
  }
  return {};
}
constexpr auto kResponseRecord = zq_json::record_spec<response_field>("struct KeysetsResponse");

}  // namespace

std::expected<Keyset, zq_json::Error> Keyset::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using record_fields::take;
  zq_uuid::Uuid<zq_uuid::Keyset> uuid;
  // The key id, encrypted keys and public keys are held as optionals so that they can start out
  // empty; Keyset itself has plain members for the required ones.
  std::optional<KeyId> encrypted_by;
  std::int64_t sn = 0;
  std::optional<JweB> enc_pri_key, enc_sym_key, enc_spri_key;
  std::optional<JwkRsaPublicKey> pub_key;
  std::optional<JwkEcPublicKey> spub_key;
  auto done =
      zq_json::read_record(reader, kKeysetRecord, [&](KeysetKey field, Reader& r) -> Status {
        switch (field) {
          case KeysetKey::kUuid:
            return assign(r, uuid, zq_uuid::read_uuid<zq_uuid::Keyset>);
          case KeysetKey::kEncryptedBy:
            return read_into(r, encrypted_by, KeyId::deserialize);
          case KeysetKey::kSn:
            return assign(r, sn, zq_json::read_i64);
          case KeysetKey::kEncPriKey:
            return read_into(r, enc_pri_key, JweB::deserialize);
          case KeysetKey::kEncSymKey:
            return read_into(r, enc_sym_key, JweB::deserialize);
          case KeysetKey::kPubKey:
            return read_into(r, pub_key, JwkRsaPublicKey::deserialize);
          case KeysetKey::kEncSPriKey:
            // Here the reader itself yields an optional, so null is stored as none, the same
            // result as when the key is absent and the variable stays empty.
            return assign(r, enc_spri_key, JweB::deserialize_optional);
          case KeysetKey::kSpubKey:
            return assign(r, spub_key, JwkEcPublicKey::deserialize_optional);
        }
        return {};
      });
  // This check has to come before the takes below: only success guarantees that the required
  // optionals were filled.
  if (!done) return std::unexpected(std::move(done.error()));
  // The values go in by position. enc_pri_key and enc_sym_key have the same type, so swapping them
  // would still compile and put each in the other's place.
  return Keyset{std::move(uuid),         take(encrypted_by), sn,
                take(enc_pri_key),       take(enc_sym_key),  take(pub_key),
                std::move(enc_spri_key), std::move(spub_key)};
}

// Callable only on an rvalue, as in std::move(keyset).into_encrypted_keyset(), because it moves
// the members out; don't rely on the keyset's contents afterwards.
zq_crypto::keychain::keyset::EncryptedKeyset Keyset::into_encrypted_keyset() && {
  return zq_crypto::keychain::keyset::EncryptedKeyset{
      std::move(uuid),         std::move(encrypted_by), sn,
      std::move(enc_pri_key),  std::move(enc_sym_key),  std::move(pub_key),
      std::move(enc_spri_key), std::move(spub_key)};
}

std::expected<KeysetsResponse, zq_json::Error> KeysetsResponse::deserialize(Reader& reader) {
  KeysetsResponse out;
  auto done =
      zq_json::read_record(reader, kResponseRecord, [&](ResponseKey field, Reader& r) -> Status {
        switch (field) {
          case ResponseKey::kVersion:
            return record_fields::assign(r, out.version, zq_json::read_i64);
          case ResponseKey::kKeysets:
            return record_fields::assign(r, out.keysets, [](Reader& rr) {
              return zq_json::read_vector(rr, Keyset::deserialize);
            });
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::keyset
