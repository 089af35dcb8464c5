#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "service-records/accessor_type.h"
#include "service-records/date_time.h"
#include "service-records/group.h"
#include "service-records/schema/vault_type.h"
#include "service-records/user.h"
#include "service-records/vault_access.h"
#include "zq-crypto/jwe_b.h"

// The service's records that describe vaults. Only read, never written.
// Each record reads as an object (unknown keys skipped whatever their
// value, a known key twice refused, the first missing required key in
// declared order reported) or as an array of its values in declared order,
// in which optional fields must hold their place (null where null is
// allowed) and only defaulted fields may be cut off the end.
namespace zq_q4_types::vault::metadata {

// The signed-in account's access to a vault, with the wrapped vault key.
// Every field is required.
struct CombinedAccess {
  AccessorType accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  std::uint32_t access_version = 0;
  std::uint64_t acl = 0;
  std::uint32_t lease_timeout = 0;
  std::uint32_t vault_key_sn = 0;
  // The vault key, wrapped for the accessor; the keychain unwraps it.
  zq_crypto::jwe_b::JweB enc_vault_key;

  static std::expected<CombinedAccess, zq_json::Error> deserialize(zq_json::Reader& reader);
};

// Short descriptions of a vault's accessors.
struct VaultAccessorPreviews {
  // Absent or null gives none.
  std::optional<std::vector<group::GroupPreview>> groups;
  std::optional<std::vector<user::UserPreview>> users;
  // Any value, held as read; absent gives null. (May be cut off the end of
  // the array form.)
  zq_json::Value service_accounts;

  static std::expected<VaultAccessorPreviews, zq_json::Error> deserialize(zq_json::Reader& reader);
};

// The keys that both vault records share, in declaration order.
struct VaultMetadataFields {
  zq_uuid::Uuid<zq_uuid::Vault> uuid;
  zq_q4_schema::vault::VaultType type;
  date_time::OffsetDateTime created_at;
  date_time::OffsetDateTime updated_at;
  std::uint32_t attr_version = 0;
  // The version that item patches of this vault name.
  std::uint32_t content_version = 0;
  // The vault's attributes, encrypted with the vault key.
  zq_crypto::jwe_b::JweB enc_attrs;
  std::uint32_t active_item_count = 0;
  // Absent gives 0; null fails.
  std::uint64_t accessors_version = 0;
};

// One vault of the vault listing.
struct VaultMetadataResponse : VaultMetadataFields {
  // Absent or null gives none.
  std::optional<CombinedAccess> combined_access;
  std::optional<VaultAccessorPreviews> accessors_previews;
  std::optional<std::vector<access::VaultAccessRecord>> access;

  static std::expected<VaultMetadataResponse, zq_json::Error> deserialize(zq_json::Reader& reader);
};

// One vault with the account's access to it: the same keys, but the last
// three are required and may not be null.
struct VaultMetadataWithAccessResponse : VaultMetadataFields {
  CombinedAccess combined_access;
  VaultAccessorPreviews accessors_previews;
  std::vector<access::VaultAccessRecord> access;

  static std::expected<VaultMetadataWithAccessResponse, zq_json::Error> deserialize(
      zq_json::Reader& reader);
};

// The answer to the vault listing: one array, each element a
// VaultMetadataResponse, in order. One bad element fails the whole list.
std::expected<std::vector<VaultMetadataResponse>, zq_json::Error> read_vault_listing(
    zq_json::Reader& reader);

}  // namespace zq_q4_types::vault::metadata
