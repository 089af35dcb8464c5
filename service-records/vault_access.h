#pragma once

#include <cstdint>
#include <expected>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "service-records/accessor_type.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/key_id.h"

namespace zq_q4_types::vault::access {

// One accessor's access to one vault, with the vault key wrapped for it.
// Only read, never written; every field is required and none may be null.
struct VaultAccessRecord {
  zq_uuid::Uuid<zq_uuid::Vault> vault_uuid;
  AccessorType accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  std::uint64_t acl = 0;
  std::uint32_t lease_timeout = 0;
  std::uint32_t vault_key_sn = 0;
  // The key that wraps `enc_vault_key`.
  zq_crypto::keys::KeyId encrypted_by;
  zq_crypto::jwe_b::JweB enc_vault_key;

  // The object form, or the array of the eight values in this order.
  static std::expected<VaultAccessRecord, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::vault::access
