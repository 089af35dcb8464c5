/*
 * Reads vault metadata from JSON in two forms that share twelve keys: the listing form, where the
 * three access fields may be absent or null, and the form with access, which requires them. Both
 * pass through read_metadata, which fills one common set of slots that the callers then move into
 * their own result type. The form is chosen by two arguments that have to agree: the record spec
 * settles which keys may be absent, and a flag settles how null is treated. The nested access and
 * preview records have their own specs and are read from within the same pass.
 */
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
using zq_json::Status;
using zq_q4_schema::vault::VaultType;

enum class CombinedAccessKey : std::uint8_t {
  kAccessorType,
  kAccessorUuid,
  kAccessVersion,
  kAcl,
  kLeaseTimeout,
  kVaultKeySn,
  kEncVaultKey,
};
// Must name the last enumerator: a key added after kEncVaultKey has to be returned here instead.
constexpr CombinedAccessKey last_value(CombinedAccessKey) {
  return CombinedAccessKey::kEncVaultKey;
}
constexpr Field combined_access_field(CombinedAccessKey key) {
  switch (key) {
    case CombinedAccessKey::kAccessorType:
      return {"accessorType"};
    case CombinedAccessKey::kAccessorUuid:
      return {"accessorUuid"};
    case CombinedAccessKey::kAccessVersion:
      return {"accessVersion"};
    case CombinedAccessKey::kAcl:
      return {"acl"};
    case CombinedAccessKey::kLeaseTimeout:
      return {"leaseTimeout"};
    case CombinedAccessKey::kVaultKeySn:
      return {"vaultKeySN"};
    case CombinedAccessKey::kEncVaultKey:
      return {"encVaultKey"};
  }
  return {};
}
constexpr auto kCombinedAccessRecord =
    zq_json::record_spec<combined_access_field>("struct CombinedAccess");

enum class PreviewsKey : std::uint8_t { kGroups, kUsers, kServiceAccounts };
constexpr PreviewsKey last_value(PreviewsKey) { return PreviewsKey::kServiceAccounts; }
constexpr Field previews_field(PreviewsKey key) {
  switch (key) {
    case PreviewsKey::kGroups:
      return {"groups", Presence::kOptional};
    case PreviewsKey::kUsers:
      return {"users", Presence::kOptional};
    case PreviewsKey::kServiceAccounts:
      // Unlike the other two, this key is defaulted rather than optional, and
      // VaultAccessorPreviews::deserialize reads it with assign, without the step that turns null
      // into none.
      return {"serviceAccounts", Presence::kDefaulted};
  }
  return {};
}
constexpr auto kPreviewsRecord =
    zq_json::record_spec<previews_field>("struct VaultAccessorPreviews");

// The keys both vault records share; they differ in whether the last three
// may be absent or null.
enum class MetadataKey : std::uint8_t {
  kUuid,
  kType,
  kCreatedAt,
  kUpdatedAt,
  kAttrVersion,
  kContentVersion,
  kEncAttrs,
  kActiveItemCount,
  kAccessorsVersion,
  kCombinedAccess,
  kAccessorsPreviews,
  kAccess,
};
constexpr MetadataKey last_value(MetadataKey) { return MetadataKey::kAccess; }
// Maps a key to its name and presence for both specs. Only the last three keys use
// `access_presence`; the others are the same in either record, so one switch keeps the two key
// lists from drifting apart.
constexpr Field metadata_field(MetadataKey key, Presence access_presence) {
  using enum MetadataKey;
  switch (key) {
    case kUuid:
      return {"uuid"};
    case kType:
      return {"type"};
    case kCreatedAt:
      return {"createdAt"};
    case kUpdatedAt:
      return {"updatedAt"};
    case kAttrVersion:
      return {"attrVersion"};
    case kContentVersion:
      return {"contentVersion"};
    case kEncAttrs:
      return {"encAttrs"};
    case kActiveItemCount:
      return {"activeItemCount"};
    case kAccessorsVersion:
      // May be absent from either record, in which case `accessors_version` keeps the 0 it starts
      // with in MetadataSlots.
      return {"accessorsVersion", Presence::kDefaulted};
    case kCombinedAccess:
      return {"combinedAccess", access_presence};
    case kAccessorsPreviews:
      return {"accessorsPreviews", access_presence};
    case kAccess:
      return {"access", access_presence};
  }
  return {};
}
// record_spec takes a function of the key alone as its template argument, so each presence needs a
// small named function of its own.
constexpr Field listed_field(MetadataKey key) { return metadata_field(key, Presence::kOptional); }
constexpr Field with_access_field(MetadataKey key) {
  return metadata_field(key, Presence::kRequired);
}
constexpr auto kListedRecord = zq_json::record_spec<listed_field>("struct VaultMetadataResponse");
constexpr auto kWithAccessRecord =
    zq_json::record_spec<with_access_field>("struct VaultMetadataWithAccessResponse");
using MetadataRecord = decltype(kListedRecord);

// The values of either vault record while it is read.
struct MetadataSlots {
  zq_uuid::Uuid<zq_uuid::Vault> uuid;
  // The optional slots without a default are emptied by take_shared_fields, which needs them
  // filled and so may run only after a successful read.
  std::optional<VaultType> type;
  std::optional<OffsetDateTime> created_at, updated_at;
  std::uint32_t attr_version = 0, content_version = 0, active_item_count = 0;
  std::optional<JweB> enc_attrs;
  std::uint64_t accessors_version = 0;
  // In the listing form, an empty access slot is a valid outcome and means none. In the form with
  // access, the three slots are filled once the read has succeeded.
  std::optional<CombinedAccess> combined_access;
  std::optional<VaultAccessorPreviews> accessors_previews;
  std::optional<std::vector<access::VaultAccessRecord>> access;
};

// Gives the list reader the same shape as the two deserialize functions, so that
// read_metadata_field can pass any of the three to `read_access`.
std::expected<std::vector<access::VaultAccessRecord>, zq_json::Error> read_access_records(
    Reader& reader) {
  return zq_json::read_vector(reader, access::VaultAccessRecord::deserialize);
}

// Reads the field `field` of either record; the access fields take null as
// none when `access_nullable`, else read their record directly.
Status read_metadata_field(MetadataKey field, Reader& r, bool access_nullable, MetadataSlots& out) {
  // The generic parameters let one lambda serve three slots of different types. With
  // `access_nullable`, a null "combinedAccess" leaves the slot empty; without it, the null goes
  // straight to CombinedAccess::deserialize, which reads it as it would any other value.
  const auto read_access = [&](auto& slot, auto read) -> Status {
    return access_nullable ? zq_json::read_optional_into(r, slot, read) : read_into(r, slot, read);
  };
  using enum MetadataKey;
  switch (field) {
    case kUuid:
      return assign(r, out.uuid, zq_uuid::read_uuid<zq_uuid::Vault>);
    case kType:
      return read_into(r, out.type, zq_q4_schema::vault::read_vault_type);
    case kCreatedAt:
      return read_into(r, out.created_at, read_date_time);
    case kUpdatedAt:
      return read_into(r, out.updated_at, read_date_time);
    case kAttrVersion:
      return assign(r, out.attr_version, zq_json::read_u32);
    case kContentVersion:
      return assign(r, out.content_version, zq_json::read_u32);
    case kEncAttrs:
      return read_into(r, out.enc_attrs, JweB::deserialize);
    case kActiveItemCount:
      return assign(r, out.active_item_count, zq_json::read_u32);
    case kAccessorsVersion:
      return assign(r, out.accessors_version, zq_json::read_u64);
    case kCombinedAccess:
      return read_access(out.combined_access, CombinedAccess::deserialize);
    case kAccessorsPreviews:
      return read_access(out.accessors_previews, VaultAccessorPreviews::deserialize);
    case kAccess:
      return read_access(out.access, read_access_records);
  }
  return {};
}

// Reads either record into slots. `spec` and `access_nullable` have to be passed as a matching
// pair: kListedRecord with true, kWithAccessRecord with false. The required spec with true would
// let a null field count as met and leave its slot empty for the caller's take.
std::expected<MetadataSlots, zq_json::Error> read_metadata(Reader& reader,
                                                           const MetadataRecord& spec,
                                                           bool access_nullable) {
  MetadataSlots slots;
  auto done = zq_json::read_record(reader, spec, [&](MetadataKey field, Reader& r) -> Status {
    return read_metadata_field(field, r, access_nullable, slots);
  });
  // Slots are handed out only after a full read, which is what lets the callers use take on the
  // required ones.
  if (!done) return std::unexpected(std::move(done.error()));
  return slots;
}

// The shared fields of a record whose required keys were all met.
VaultMetadataFields take_shared_fields(MetadataSlots& s) {
  // Moves the values out, so it is to be called once per set of slots; the three access slots are
  // left for the caller. The values are matched by position, and `attr_version`, `content_version`
  // and `active_item_count` share a type, so a swap among them would still compile.
  return VaultMetadataFields{std::move(s.uuid),  take(s.type),        take(s.created_at),
                             take(s.updated_at), s.attr_version,      s.content_version,
                             take(s.enc_attrs),  s.active_item_count, s.accessors_version};
}

}  // namespace

std::expected<CombinedAccess, zq_json::Error> CombinedAccess::deserialize(Reader& reader) {
  std::optional<AccessorType> accessor_type;
  zq_uuid::Uuid<Accessor> accessor_uuid;
  // These three share a type and are told apart only by name, so each case below has to assign the
  // matching one.
  std::uint32_t access_version = 0, lease_timeout = 0, vault_key_sn = 0;
  std::uint64_t acl = 0;
  std::optional<JweB> enc_vault_key;
  auto done = zq_json::read_record(
      reader, kCombinedAccessRecord, [&](CombinedAccessKey field, Reader& r) -> Status {
        switch (field) {
          case CombinedAccessKey::kAccessorType:
            return read_into(r, accessor_type, read_accessor_type);
          case CombinedAccessKey::kAccessorUuid:
            return assign(r, accessor_uuid, zq_uuid::read_uuid<Accessor>);
          case CombinedAccessKey::kAccessVersion:
            return assign(r, access_version, zq_json::read_u32);
          case CombinedAccessKey::kAcl:
            return assign(r, acl, zq_json::read_u64);
          case CombinedAccessKey::kLeaseTimeout:
            return assign(r, lease_timeout, zq_json::read_u32);
          case CombinedAccessKey::kVaultKeySn:
            return assign(r, vault_key_sn, zq_json::read_u32);
          case CombinedAccessKey::kEncVaultKey:
            return read_into(r, enc_vault_key, JweB::deserialize);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  // The order is that of the result's fields, not of the locals above: `acl` stands between
  // `access_version` and `lease_timeout`.
  return CombinedAccess{
      take(accessor_type), std::move(accessor_uuid), access_version, acl, lease_timeout,
      vault_key_sn,        take(enc_vault_key)};
}

std::expected<VaultAccessorPreviews, zq_json::Error> VaultAccessorPreviews::deserialize(
    Reader& reader) {
  // Filled in place; a key that is absent leaves its member as it was constructed.
  VaultAccessorPreviews out;
  auto done =
      zq_json::read_record(reader, kPreviewsRecord, [&](PreviewsKey field, Reader& r) -> Status {
        switch (field) {
          case PreviewsKey::kGroups:
            // Null is handled by the outer call and leaves `groups` as none, while an empty array
            // gives a set but empty list. The inner lambda only sees a value that is not null.
            return zq_json::read_optional_into(r, out.groups, [](Reader& rr) {
              return zq_json::read_vector(rr, group::GroupPreview::deserialize);
            });
          case PreviewsKey::kUsers:
            return zq_json::read_optional_into(r, out.users, [](Reader& rr) {
              return zq_json::read_vector(rr, user::UserPreview::deserialize);
            });
          case PreviewsKey::kServiceAccounts:
            // Kept as a general JSON value, with no fixed shape asked of it. For repeated keys
            // inside it the mode is kReplace, not the kKeep used for the item details.
            return assign(r, out.service_accounts, [](Reader& rr) {
              return rr.read_value(zq_json::DuplicateKeys::kReplace);
            });
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<VaultMetadataResponse, zq_json::Error> VaultMetadataResponse::deserialize(
    Reader& reader) {
  auto slots = read_metadata(reader, kListedRecord, /*access_nullable=*/true);
  if (!slots) return std::unexpected(std::move(slots.error()));
  // The access slots are moved as optionals, not taken, so a field that was absent or null reaches
  // the result as none.
  return VaultMetadataResponse{take_shared_fields(*slots), std::move(slots->combined_access),
                               std::move(slots->accessors_previews), std::move(slots->access)};
}

std::expected<VaultMetadataWithAccessResponse, zq_json::Error>
VaultMetadataWithAccessResponse::deserialize(Reader& reader) {
  auto slots = read_metadata(reader, kWithAccessRecord, /*access_nullable=*/false);
  if (!slots) return std::unexpected(std::move(slots.error()));
  // Here take unwraps the access slots, which works because the spec requires all three keys and
  // null was not accepted as none.
  return VaultMetadataWithAccessResponse{take_shared_fields(*slots), take(slots->combined_access),
                                         take(slots->accessors_previews), take(slots->access)};
}

// Reads an array of the listing form, so an entry without the access fields is accepted.
std::expected<std::vector<VaultMetadataResponse>, zq_json::Error> read_vault_listing(
    Reader& reader) {
  return zq_json::read_vector(reader, VaultMetadataResponse::deserialize);
}

}  // namespace zq_q4_types::vault::metadata
