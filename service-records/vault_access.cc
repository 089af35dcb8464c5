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
using zq_json::RecordSpec;
using zq_json::Status;

constexpr Field kRecordFields[] = {
    {"vaultUuid"},    {"accessorType"}, {"accessorUuid"}, {"acl"},
    {"leaseTimeout"}, {"vaultKeySN"},   {"encryptedBy"},  {"encVaultKey"},
};
constexpr RecordSpec kRecord{"struct VaultAccessRecord", kRecordFields};

}  // namespace

std::expected<VaultAccessRecord, zq_json::Error> VaultAccessRecord::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using record_fields::take;
  zq_uuid::Uuid<zq_uuid::Vault> vault_uuid;
  std::optional<AccessorType> accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  std::uint64_t acl = 0;
  std::uint32_t lease_timeout = 0, vault_key_sn = 0;
  std::optional<zq_crypto::keys::KeyId> encrypted_by;
  std::optional<zq_crypto::jwe_b::JweB> enc_vault_key;
  auto done = zq_json::read_record(reader, kRecord, [&](std::size_t field, Reader& r) -> Status {
    switch (field) {
      case 0:
        return assign(r, vault_uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
      case 1:
        return read_into(r, accessor_type, read_accessor_type);
      case 2:
        return assign(r, accessor_uuid, zq_uuid::read_uuid<Accessor>);
      case 3:
        return assign(r, acl, zq_json::read_u64);
      case 4:
        return assign(r, lease_timeout, zq_json::read_u32);
      case 5:
        return assign(r, vault_key_sn, zq_json::read_u32);
      case 6:
        return read_into(r, encrypted_by, zq_crypto::keys::KeyId::deserialize);
      default:
        return read_into(r, enc_vault_key, zq_crypto::jwe_b::JweB::deserialize);
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return VaultAccessRecord{
      std::move(vault_uuid), take(accessor_type), std::move(accessor_uuid), acl,
      lease_timeout,         vault_key_sn,        take(encrypted_by),       take(enc_vault_key)};
}

}  // namespace zq_q4_types::vault::access
