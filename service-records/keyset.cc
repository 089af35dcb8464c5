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
using zq_json::RecordSpec;
using zq_json::Status;

constexpr Field kKeysetFields[] = {
    {"uuid"},
    {"encryptedBy"},
    {"sn"},
    {"encPriKey"},
    {"encSymKey"},
    {"pubKey"},
    {"encSPriKey", Presence::kOptional},
    {"spubKey", Presence::kOptional},
};
constexpr RecordSpec kKeysetRecord{"struct Keyset", kKeysetFields};

constexpr Field kResponseFields[] = {{"version"}, {"keysets"}};
constexpr RecordSpec kResponseRecord{"struct KeysetsResponse", kResponseFields};

}  // namespace

std::expected<Keyset, zq_json::Error> Keyset::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using record_fields::take;
  zq_uuid::Uuid<zq_uuid::Keyset> uuid;
  std::optional<KeyId> encrypted_by;
  std::int64_t sn = 0;
  std::optional<JweB> enc_pri_key, enc_sym_key, enc_spri_key;
  std::optional<JwkRsaPublicKey> pub_key;
  std::optional<JwkEcPublicKey> spub_key;
  auto done =
      zq_json::read_record(reader, kKeysetRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return assign(r, uuid, zq_uuid::read_uuid<zq_uuid::Keyset>);
          case 1:
            return read_into(r, encrypted_by, KeyId::deserialize);
          case 2:
            return assign(r, sn, zq_json::read_i64);
          case 3:
            return read_into(r, enc_pri_key, JweB::deserialize);
          case 4:
            return read_into(r, enc_sym_key, JweB::deserialize);
          case 5:
            return read_into(r, pub_key, JwkRsaPublicKey::deserialize);
          case 6:
            return assign(r, enc_spri_key, JweB::deserialize_optional);
          default:
            return assign(r, spub_key, JwkEcPublicKey::deserialize_optional);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return Keyset{std::move(uuid),         take(encrypted_by), sn,
                take(enc_pri_key),       take(enc_sym_key),  take(pub_key),
                std::move(enc_spri_key), std::move(spub_key)};
}

zq_crypto::keychain::keyset::EncryptedKeyset Keyset::into_encrypted_keyset() && {
  return zq_crypto::keychain::keyset::EncryptedKeyset{
      std::move(uuid),         std::move(encrypted_by), sn,
      std::move(enc_pri_key),  std::move(enc_sym_key),  std::move(pub_key),
      std::move(enc_spri_key), std::move(spub_key)};
}

std::expected<KeysetsResponse, zq_json::Error> KeysetsResponse::deserialize(Reader& reader) {
  KeysetsResponse out;
  auto done =
      zq_json::read_record(reader, kResponseRecord, [&](std::size_t field, Reader& r) -> Status {
        if (field == 0) return record_fields::assign(r, out.version, zq_json::read_i64);
        return record_fields::assign(r, out.keysets, [](Reader& rr) {
          return zq_json::read_vector(rr, Keyset::deserialize);
        });
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::keyset
