#include "service-records/vault_metadata.h"

#include <array>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/date_time_json.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::vault::metadata {
namespace {

using date_time::OffsetDateTime;
using date_time::read_date_time;
using record_fields::assign;
using record_fields::read_into;
using record_fields::take;
using zq_crypto::jwe_b::JweB;
using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::RecordSpec;
using zq_json::Status;
using zq_q4_schema::vault::VaultType;

constexpr Field kCombinedAccessFields[] = {
    {"accessorType"}, {"accessorUuid"}, {"accessVersion"}, {"acl"},
    {"leaseTimeout"}, {"vaultKeySN"},   {"encVaultKey"},
};
constexpr RecordSpec kCombinedAccessRecord{"struct CombinedAccess", kCombinedAccessFields};

constexpr Field kPreviewsFields[] = {{"groups", Presence::kOptional},
                                     {"users", Presence::kOptional},
                                     {"serviceAccounts", Presence::kDefaulted}};
constexpr RecordSpec kPreviewsRecord{"struct VaultAccessorPreviews", kPreviewsFields};

// The key list both vault records share; they differ in whether the last
// three may be absent or null.
constexpr std::size_t kFirstAccessField = 9;
constexpr std::array<Field, 12> metadata_fields(Presence access_presence) {
  return {{{"uuid"},
           {"type"},
           {"createdAt"},
           {"updatedAt"},
           {"attrVersion"},
           {"contentVersion"},
           {"encAttrs"},
           {"activeItemCount"},
           {"accessorsVersion", Presence::kDefaulted},
           {"combinedAccess", access_presence},
           {"accessorsPreviews", access_presence},
           {"access", access_presence}}};
}
constexpr auto kListedFields = metadata_fields(Presence::kOptional);
constexpr auto kWithAccessFields = metadata_fields(Presence::kRequired);
constexpr RecordSpec kListedRecord{"struct VaultMetadataResponse", kListedFields};
constexpr RecordSpec kWithAccessRecord{"struct VaultMetadataWithAccessResponse", kWithAccessFields};

// The values of either vault record while it is read.
struct MetadataSlots {
  zq_uuid::Uuid<zq_uuid::Vault> uuid;
  std::optional<VaultType> type;
  std::optional<OffsetDateTime> created_at, updated_at;
  std::uint32_t attr_version = 0, content_version = 0, active_item_count = 0;
  std::optional<JweB> enc_attrs;
  std::uint64_t accessors_version = 0;
  std::optional<CombinedAccess> combined_access;
  std::optional<VaultAccessorPreviews> accessors_previews;
  std::optional<std::vector<access::VaultAccessRecord>> access;
};

std::expected<std::vector<access::VaultAccessRecord>, zq_json::Error> read_access_records(
    Reader& reader) {
  return zq_json::read_vector(reader, access::VaultAccessRecord::deserialize);
}

// Reads the field `field` of either record; the access fields take null as
// none when `access_nullable`, else read their record directly.
Status read_metadata_field(std::size_t field, Reader& r, bool access_nullable, MetadataSlots& out) {
  if (field >= kFirstAccessField && access_nullable) {
    switch (field) {
      case 9:
        return zq_json::read_optional_into(r, out.combined_access, CombinedAccess::deserialize);
      case 10:
        return zq_json::read_optional_into(r, out.accessors_previews,
                                           VaultAccessorPreviews::deserialize);
      default:
        return zq_json::read_optional_into(r, out.access, read_access_records);
    }
  }
  switch (field) {
    case 0:
      return assign(r, out.uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
    case 1:
      return read_into(r, out.type, zq_q4_schema::vault::read_vault_type);
    case 2:
      return read_into(r, out.created_at, read_date_time);
    case 3:
      return read_into(r, out.updated_at, read_date_time);
    case 4:
      return assign(r, out.attr_version, zq_json::read_u32);
    case 5:
      return assign(r, out.content_version, zq_json::read_u32);
    case 6:
      return read_into(r, out.enc_attrs, JweB::deserialize);
    case 7:
      return assign(r, out.active_item_count, zq_json::read_u32);
    case 8:
      return assign(r, out.accessors_version, zq_json::read_u64);
    case 9:
      return read_into(r, out.combined_access, CombinedAccess::deserialize);
    case 10:
      return read_into(r, out.accessors_previews, VaultAccessorPreviews::deserialize);
    default:
      return read_into(r, out.access, read_access_records);
  }
}

std::expected<MetadataSlots, zq_json::Error> read_metadata(Reader& reader, const RecordSpec& spec,
                                                           bool access_nullable) {
  MetadataSlots slots;
  auto done = zq_json::read_record(reader, spec, [&](std::size_t field, Reader& r) -> Status {
    return read_metadata_field(field, r, access_nullable, slots);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return slots;
}

// The shared fields of a record whose required keys were all met.
VaultMetadataFields take_shared_fields(MetadataSlots& s) {
  return VaultMetadataFields{std::move(s.uuid),  take(s.type),        take(s.created_at),
                             take(s.updated_at), s.attr_version,      s.content_version,
                             take(s.enc_attrs),  s.active_item_count, s.accessors_version};
}

}  // namespace

std::expected<CombinedAccess, zq_json::Error> CombinedAccess::deserialize(Reader& reader) {
  std::optional<AccessorType> accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  std::uint32_t access_version = 0, lease_timeout = 0, vault_key_sn = 0;
  std::uint64_t acl = 0;
  std::optional<JweB> enc_vault_key;
  auto done = zq_json::read_record(
      reader, kCombinedAccessRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return read_into(r, accessor_type, read_accessor_type);
          case 1:
            return assign(r, accessor_uuid, zq_uuid::read_uuid<Accessor>);
          case 2:
            return assign(r, access_version, zq_json::read_u32);
          case 3:
            return assign(r, acl, zq_json::read_u64);
          case 4:
            return assign(r, lease_timeout, zq_json::read_u32);
          case 5:
            return assign(r, vault_key_sn, zq_json::read_u32);
          default:
            return read_into(r, enc_vault_key, JweB::deserialize);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return CombinedAccess{
      take(accessor_type), std::move(accessor_uuid), access_version, acl, lease_timeout,
      vault_key_sn,        take(enc_vault_key)};
}

std::expected<VaultAccessorPreviews, zq_json::Error> VaultAccessorPreviews::deserialize(
    Reader& reader) {
  VaultAccessorPreviews out;
  auto done =
      zq_json::read_record(reader, kPreviewsRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return zq_json::read_optional_into(r, out.groups, [](Reader& rr) {
              return zq_json::read_vector(rr, group::GroupPreview::deserialize);
            });
          case 1:
            return zq_json::read_optional_into(r, out.users, [](Reader& rr) {
              return zq_json::read_vector(rr, user::UserPreview::deserialize);
            });
          default:
            return assign(r, out.service_accounts, [](Reader& rr) {
              return rr.read_value(zq_json::DuplicateKeys::kReplace);
            });
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<VaultMetadataResponse, zq_json::Error> VaultMetadataResponse::deserialize(
    Reader& reader) {
  auto slots = read_metadata(reader, kListedRecord, /*access_nullable=*/true);
  if (!slots) return std::unexpected(std::move(slots.error()));
  return VaultMetadataResponse{take_shared_fields(*slots), std::move(slots->combined_access),
                               std::move(slots->accessors_previews), std::move(slots->access)};
}

std::expected<VaultMetadataWithAccessResponse, zq_json::Error>
VaultMetadataWithAccessResponse::deserialize(Reader& reader) {
  auto slots = read_metadata(reader, kWithAccessRecord, /*access_nullable=*/false);
  if (!slots) return std::unexpected(std::move(slots.error()));
  return VaultMetadataWithAccessResponse{take_shared_fields(*slots), take(slots->combined_access),
                                         take(slots->accessors_previews), take(slots->access)};
}

std::expected<std::vector<VaultMetadataResponse>, zq_json::Error> read_vault_listing(
    Reader& reader) {
  return zq_json::read_vector(reader, VaultMetadataResponse::deserialize);
}

}  // namespace zq_q4_types::vault::metadata
