#include "service-records/vault_item.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/date_time_json.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::vault::item {
namespace {

using date_time::OffsetDateTime;
using record_fields::assign;
using record_fields::read_into;
using record_fields::take;
using zq_crypto::jwe_b::JweB;
using zq_json::Error;
using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::RecordSpec;
using zq_json::Status;
using ItemUuid = zq_uuid::Uuid<zq_uuid::Item>;

constexpr std::string_view kItemExpecting = "struct VaultItemData";
constexpr std::string_view kEncDetails = "encDetails";

enum ItemField : std::size_t {
  kUuid,
  kCreatedAt,
  kUpdatedAt,
  kTrashed,
  kTemplateUuid,
  kFaveIndex,
  kChangerUuid,
  kItemVersion,
  kEncOverview,
  kItemFieldCount,
};
constexpr std::array<std::string_view, kItemFieldCount> kItemKeys = {
    "uuid",      "createdAt",   "updatedAt",   "trashed",    "templateUuid",
    "faveIndex", "changerUuid", "itemVersion", "encOverview"};
// Checked for presence in this order; trashed and faveIndex have defaults.
constexpr std::array<ItemField, 7> kRequiredItemFields = {
    kUuid, kCreatedAt, kUpdatedAt, kTemplateUuid, kChangerUuid, kItemVersion, kEncOverview};

// The values of an item record while it is read.
struct ItemSlots {
  std::array<bool, kItemFieldCount> seen{};
  ItemUuid uuid;
  std::optional<OffsetDateTime> created_at, updated_at;
  std::string trashed;
  zq_uuid::Uuid<zq_uuid::Template> template_uuid;
  std::int64_t fave_index = 0;
  zq_uuid::Uuid<zq_uuid::User> changer_uuid;
  std::int64_t item_version = 0;
  std::optional<JweB> enc_overview;
  // Every "encDetails" value met, in order.
  std::vector<zq_json::Value> enc_details;
};

Status read_item_field(ItemField field, Reader& r, ItemSlots& out) {
  switch (field) {
    case kUuid:
      return assign(r, out.uuid, zq_uuid::read_uuid<zq_uuid::Item>);
    case kCreatedAt:
      return read_into(r, out.created_at, date_time::read_date_time);
    case kUpdatedAt:
      return read_into(r, out.updated_at, date_time::read_date_time);
    case kTrashed:
      return zq_json::read_string_into(r, out.trashed);
    case kTemplateUuid:
      return assign(r, out.template_uuid, zq_uuid::read_uuid<zq_uuid::Template>);
    case kFaveIndex:
      return assign(r, out.fave_index, zq_json::read_i64);
    case kChangerUuid:
      return assign(r, out.changer_uuid, zq_uuid::read_uuid<zq_uuid::User>);
    case kItemVersion:
      return assign(r, out.item_version, zq_json::read_i64);
    default:
      return read_into(r, out.enc_overview, JweB::deserialize);
  }
}

// The members of one item object. Unknown keys are skipped (their values
// must be well-formed), except that the values of "encDetails" are kept
// when `keep_details`, to be read once the item's own keys are checked.
Status read_item_members(Reader& reader, bool keep_details, ItemSlots& out) {
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    const auto known = std::find(kItemKeys.begin(), kItemKeys.end(), **key);
    if (known == kItemKeys.end()) {
      if (keep_details && **key == kEncDetails) {
        auto value = reader.read_value(zq_json::DuplicateKeys::kKeep);
        if (!value) return std::unexpected(std::move(value.error()));
        out.enc_details.push_back(std::move(*value));
      } else if (auto skipped = reader.skip_value(); !skipped) {
        return skipped;
      }
      continue;
    }
    const auto field = static_cast<ItemField>(known - kItemKeys.begin());
    if (out.seen[field]) return std::unexpected(Error::duplicate_field(kItemKeys[field]));
    out.seen[field] = true;
    if (auto read = read_item_field(field, reader, out); !read) return read;
  }
}

Status check_required(const ItemSlots& slots) {
  for (ItemField field : kRequiredItemFields) {
    if (!slots.seen[field]) return std::unexpected(Error::missing_field(kItemKeys[field]));
  }
  return {};
}

std::expected<Details, Error> details_from(const std::vector<zq_json::Value>& values) {
  if (values.empty()) return std::unexpected(Error::missing_field(kEncDetails));
  auto enc_details = zq_json::from_value(values.front(), JweB::deserialize);
  if (!enc_details) return std::unexpected(std::move(enc_details.error()));
  if (values.size() > 1) return std::unexpected(Error::duplicate_field(kEncDetails));
  return Details{std::move(*enc_details)};
}

// The part that only some item records carry, from the kept values.
template <class Extra>
std::expected<Extra, Error> extra_from(const ItemSlots& slots) {
  if constexpr (std::is_same_v<Extra, Details>) {
    return details_from(slots.enc_details);
  } else {
    return Extra{};
  }
}

constexpr Field kDetailsResponseFields[] = {{"contentVersion"}, {"item"}};
constexpr RecordSpec kDetailsResponseRecord{"struct VaultItemDetailsResponse",
                                            kDetailsResponseFields};

constexpr Field kPatchResponseFields[] = {{"contentVersion"},
                                          {"updatedItems", Presence::kOptional},
                                          {"failedItems", Presence::kOptional}};
constexpr RecordSpec kPatchResponseRecord{"struct PatchVaultItemsResponse", kPatchResponseFields};

// An object from item ids to values read with `read_one`; a key given
// twice keeps the later value.
template <class ReadOne>
auto read_item_map(Reader& reader, ReadOne read_one) -> std::expected<
    std::unordered_map<ItemUuid, typename std::invoke_result_t<ReadOne&, Reader&>::value_type>,
    Error> {
  std::unordered_map<ItemUuid, typename std::invoke_result_t<ReadOne&, Reader&>::value_type> out;
  auto done = zq_json::read_map(reader, [&](std::string_view key, Reader& r) -> Status {
    ItemUuid id(key);
    auto value = read_one(r);
    if (!value) return std::unexpected(std::move(value.error()));
    out.insert_or_assign(std::move(id), std::move(*value));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

void write_file_references(zq_json::Writer& writer, const std::vector<FileReference>& references) {
  writer.begin_array();
  for (const FileReference& reference : references) {
    writer.begin_object();
    writer.key("fileId");
    zq_uuid::write_uuid(writer, reference.file_id);
    writer.key("signature");
    writer.string(reference.signature);
    writer.end_object();
  }
  writer.end_array();
}

}  // namespace

template <class Extra>
std::expected<VaultItemData<Extra>, Error> VaultItemData<Extra>::deserialize(Reader& reader) {
  if (auto begin = reader.begin_object(kItemExpecting); !begin) {
    return std::unexpected(std::move(begin.error()));
  }
  ItemSlots slots;
  Status read = read_item_members(reader, std::is_same_v<Extra, Details>, slots);
  if (read) read = check_required(slots);
  std::optional<Extra> extra;
  if (read) {
    auto found = extra_from<Extra>(slots);
    if (found) {
      extra.emplace(std::move(*found));
    } else {
      read = std::unexpected(std::move(found.error()));
    }
  }
  if (!read) return std::unexpected(reader.abandon_object(std::move(read.error())));
  if (auto end = reader.end_object(); !end) return std::unexpected(std::move(end.error()));
  return VaultItemData{std::move(slots.uuid),          take(slots.created_at),
                       take(slots.updated_at),         std::move(slots.trashed),
                       std::move(slots.template_uuid), slots.fave_index,
                       std::move(slots.changer_uuid),  slots.item_version,
                       take(slots.enc_overview),       take(extra)};
}

template struct VaultItemData<std::monostate>;
template struct VaultItemData<Details>;

std::expected<VaultItemDetailsResponse, Error> VaultItemDetailsResponse::deserialize(
    Reader& reader) {
  std::int64_t content_version = 0;
  std::optional<VaultItemData<Details>> item;
  auto done = zq_json::read_record(reader, kDetailsResponseRecord,
                                   [&](std::size_t field, Reader& r) -> Status {
                                     if (field == 0)
                                       return assign(r, content_version, zq_json::read_i64);
                                     return read_into(r, item, VaultItemData<Details>::deserialize);
                                   });
  if (!done) return std::unexpected(std::move(done.error()));
  return VaultItemDetailsResponse{content_version, take(item)};
}

std::expected<PatchVaultItemsResponse, Error> PatchVaultItemsResponse::deserialize(Reader& reader) {
  PatchVaultItemsResponse out;
  auto done = zq_json::read_record(
      reader, kPatchResponseRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return assign(r, out.content_version, zq_json::read_i64);
          case 1:
            return zq_json::read_optional_into(r, out.updated_items, [](Reader& rr) {
              return read_item_map(rr, zq_json::read_i32);
            });
          default:
            return zq_json::read_optional_into(r, out.failed_items, [](Reader& rr) {
              return read_item_map(rr,
                                   zq_q4_patch_item_failure_reason::read_patch_item_failed_reason);
            });
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<void, Error> ItemPatch::write(zq_json::Writer& writer) const {
  auto created = created_at.format_rfc3339();
  if (!created) return std::unexpected(Error::custom(std::move(created.error())));
  auto updated = updated_at.format_rfc3339();
  if (!updated) return std::unexpected(Error::custom(std::move(updated.error())));

  writer.begin_object();
  writer.key("uuid");
  zq_uuid::write_uuid(writer, uuid);
  writer.key("itemVersion");
  writer.i64(item_version);
  writer.key("encOverview");
  enc_overview.write(writer);
  writer.key("encDetails");
  enc_details.write(writer);
  if (fave_index != 0) {
    writer.key("faveIndex");
    writer.i64(fave_index);
  }
  if (!trashed.empty()) {
    writer.key("trashed");
    writer.string(trashed);
  }
  writer.key("templateUuid");
  zq_uuid::write_uuid(writer, template_uuid);
  writer.key("createdAt");
  writer.string(*created);
  writer.key("updatedAt");
  writer.string(*updated);
  writer.key("encryptedBy");
  writer.string(encrypted_by.to_text());
  if (!file_references.empty()) {
    writer.key("fileReferences");
    write_file_references(writer, file_references);
  }
  writer.end_object();
  return {};
}

std::expected<std::string, Error> write_item_patches(std::span<const ItemPatch> patches) {
  std::string body;
  zq_json::Writer writer(body);
  writer.begin_array();
  for (const ItemPatch& patch : patches) {
    if (auto written = patch.write(writer); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  writer.end_array();
  return body;
}

}  // namespace zq_q4_types::vault::item

namespace zq_q4_client::routes::vault {
namespace {

using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::RecordSpec;
using zq_json::Status;
using zq_q4_types::vault::item::VaultItemData;

constexpr Field kOverviewsFields[] = {{"contentVersion"},
                                      {"batchComplete"},
                                      {"deletedItemUuids", Presence::kOptional},
                                      {"items", Presence::kOptional}};
constexpr RecordSpec kOverviewsRecord{"struct VaultItemsOverviewsResponse", kOverviewsFields};

}  // namespace

std::expected<VaultItemsOverviewsResponse, zq_json::Error> VaultItemsOverviewsResponse::deserialize(
    Reader& reader) {
  using zq_q4_types::record_fields::assign;
  VaultItemsOverviewsResponse out;
  auto done =
      zq_json::read_record(reader, kOverviewsRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return assign(r, out.content_version, zq_json::read_i64);
          case 1:
            return assign(r, out.batch_complete, zq_json::read_bool);
          case 2:
            return zq_json::read_optional_into(r, out.deleted_item_uuids, [](Reader& rr) {
              return zq_json::read_vector(rr, zq_uuid::read_uuid<zq_uuid::Item>);
            });
          default:
            return zq_json::read_optional_into(r, out.items, [](Reader& rr) {
              return zq_json::read_vector(rr, VaultItemData<std::monostate>::deserialize);
            });
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_client::routes::vault
