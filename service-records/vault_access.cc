/*
 * Reads one vault access record from JSON. A key enum and a function from key to JSON name form a
 * compile-time record spec; the generic record reader works from that spec and hands each field to
 * a callback, which stores the value in a local slot. The slots are moved into the result only
 * after the whole read has succeeded, so a failure returns the reader's error and no half-filled
 * record.
 */
#include "service-records/vault_access.h"

#include <optional>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::vault::access {
namespace {

using zq_json::Field;
using zq_json::Reader;
using zq_json::Status;

enum class RecordKey : std::uint8_t {
  kVaultUuid,
  kAccessorType,
  kAccessorUuid,
  kAcl,
  kLeaseTimeout,
  kVaultKeySn,
  kEncryptedBy,
  kEncVaultKey,
};
// Must name the last enumerator: a key added after kEncVaultKey has to be returned here instead.
constexpr RecordKey last_value(RecordKey) { return RecordKey::kEncVaultKey; }
constexpr Field record_field(RecordKey key) {
  switch (key) {
    case RecordKey::kVaultUuid:
      return {"vaultUuid"};
    case RecordKey::kAccessorType:
      return {"accessorType"};
    case RecordKey::kAccessorUuid:
      return {"accessorUuid"};
    case RecordKey::kAcl:
      return {"acl"};
    case RecordKey::kLeaseTimeout:
      return {"leaseTimeout"};
    case RecordKey::kVaultKeySn:
      return {"vaultKeySN"};
    case RecordKey::kEncryptedBy:
      return {"encryptedBy"};
    case RecordKey::kEncVaultKey:
      return {"encVaultKey"};
  }
  // Reached only for a value outside the enum, since each enumerator returns above.
  return {};
}
constexpr auto kRecord = zq_json::record_spec<record_field>("struct VaultAccessRecord");

}  // namespace

std::expected<VaultAccessRecord, zq_json::Error> VaultAccessRecord::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using record_fields::take;
  zq_uuid::Uuid<zq_uuid::Vault> vault_uuid;
  // The optional slots are filled by read_into and emptied by take; the plain ones start from a
  // default and are set by assign.
  std::optional<AccessorType> accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  std::uint64_t acl = 0;
  std::uint32_t lease_timeout = 0, vault_key_sn = 0;
  std::optional<zq_crypto::keys::KeyId> encrypted_by;
  std::optional<zq_crypto::jwe_b::JweB> enc_vault_key;
  auto done = zq_json::read_record(reader, kRecord, [&](RecordKey field, Reader& r) -> Status {
    switch (field) {
      case RecordKey::kVaultUuid:
        return assign(r, vault_uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
      case RecordKey::kAccessorType:
        return read_into(r, accessor_type, read_accessor_type);
      case RecordKey::kAccessorUuid:
        return assign(r, accessor_uuid, zq_uuid::read_uuid<Accessor>);
      case RecordKey::kAcl:
        return assign(r, acl, zq_json::read_u64);
      case RecordKey::kLeaseTimeout:
        return assign(r, lease_timeout, zq_json::read_u32);
      case RecordKey::kVaultKeySn:
        return assign(r, vault_key_sn, zq_json::read_u32);
      case RecordKey::kEncryptedBy:
        return read_into(r, encrypted_by, zq_crypto::keys::KeyId::deserialize);
      case RecordKey::kEncVaultKey:
        return read_into(r, enc_vault_key, zq_crypto::jwe_b::JweB::deserialize);
    }
    return {};
  });
  // Has to come before the takes below, because a failed read can leave optional slots empty.
  if (!done) return std::unexpected(std::move(done.error()));
  // The values are matched by position to the struct's fields. `lease_timeout` and `vault_key_sn`
  // have the same type, so swapping them would still compile.
  return VaultAccessRecord{
      std::move(vault_uuid), take(accessor_type), std::move(accessor_uuid), acl,
      lease_timeout,         vault_key_sn,        take(encrypted_by),       take(enc_vault_key)};
}

}  // namespace zq_q4_types::vault::access
