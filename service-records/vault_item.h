#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/secret_bytes.h"
#include "service-records/date_time.h"
#include "service-records/file_reference.h"
#include "service-records/patch_item_failed_reason.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/key_id.h"

// The service's records of vault items. The item's overview and details
// travel only encrypted (JWE-B objects); the rest is the metadata the
// service keeps in clear.
namespace zq_q4_types::vault::item {

// The part of an item record that only the single-item answer carries.
struct Details {
  zq_crypto::jwe_b::JweB enc_details;
  // "fileReferences": absent or null gives none. Kept so that a patch of
  // the item sends them back.
  std::vector<FileReference> file_references = {};
};

// One encrypted item as the service stores it. `Extra` is Details for the
// single-item answer and std::monostate for item lists, whose records carry
// no details (an "encDetails" key there is ignored).
//
// Read from an object only (anything else fails expecting "struct
// VaultItemData"): known keys may not repeat; unknown keys are skipped whatever
// their value; then the first missing required key is reported in the order
// uuid, createdAt, updatedAt, templateUuid, changerUuid, itemVersion,
// encOverview, then for Details "encDetails" (missing, or given twice) and
// "fileReferences" (given twice, or not a list of FileReference).
template <class Extra>
struct VaultItemData {
  zq_uuid::Uuid<zq_uuid::Item> uuid;
  date_time::OffsetDateTime created_at;
  date_time::OffsetDateTime updated_at;
  // The state letter ("N", "Y" or "D"; anything else counts as active).
  // Absent gives the empty text; null fails.
  std::string trashed;
  // The category code.
  zq_uuid::Uuid<zq_uuid::Template> template_uuid;
  // 0 when not a favourite. Absent gives 0; null fails.
  std::int64_t fave_index = 0;
  zq_uuid::Uuid<zq_uuid::User> changer_uuid;
  std::int64_t item_version = 0;
  zq_crypto::jwe_b::JweB enc_overview;
  Extra extra;

  static std::expected<VaultItemData, zq_json::Error> deserialize(zq_json::Reader& reader);
};

extern template struct VaultItemData<std::monostate>;
extern template struct VaultItemData<Details>;

// The answer to reading one item. Object or array form (two values).
struct VaultItemDetailsResponse {
  std::int64_t content_version = 0;
  VaultItemData<Details> item;

  static std::expected<VaultItemDetailsResponse, zq_json::Error> deserialize(
      zq_json::Reader& reader);
};

// The answer to a patch of a vault's items. Object or array form (three
// values). In the maps a key given twice keeps the later value.
struct PatchVaultItemsResponse {
  std::int64_t content_version = 0;
  // Each accepted item with its new version. Absent or null gives none.
  std::optional<std::unordered_map<zq_uuid::Uuid<zq_uuid::Item>, std::int32_t>> updated_items;
  // Each refused item with the reason. Absent or null gives none.
  std::optional<std::unordered_map<zq_uuid::Uuid<zq_uuid::Item>,
                                   zq_q4_patch_item_failure_reason::PatchItemFailedReason>>
      failed_items;

  static std::expected<PatchVaultItemsResponse, zq_json::Error> deserialize(
      zq_json::Reader& reader);
};

// One item as the library sends it in a patch. Only written.
struct ItemPatch {
  zq_uuid::Uuid<zq_uuid::Item> uuid;
  std::int64_t item_version = 0;
  zq_crypto::jwe_b::JweB enc_overview;
  zq_crypto::jwe_b::JweB enc_details;
  std::int32_t fave_index = 0;  // left out when 0
  std::string trashed;          // the state letter; left out when empty
  zq_uuid::Uuid<zq_uuid::Template> template_uuid;
  date_time::OffsetDateTime created_at;
  date_time::OffsetDateTime updated_at;
  // The vault key that encrypted the overview and the details.
  zq_crypto::keys::KeyId encrypted_by;
  std::vector<FileReference> file_references;  // left out when empty

  // Writes the object with its keys in the order of the fields. Fails,
  // writing nothing, when a time cannot be written in RFC 3339 (a year
  // outside 0 to 9999, an offset with seconds).
  std::expected<void, zq_json::Error> write(zq_json::Writer& writer) const;
};

// The request body of an item patch: one compact JSON array of `patches`,
// in order; fails as ItemPatch::write does.
std::expected<std::string, zq_json::Error> write_item_patches(std::span<const ItemPatch> patches);

}  // namespace zq_q4_types::vault::item

namespace zq_q4_client::routes::vault {

struct VaultItemsOverviewsResponse;

// The item records of a listing answer, as a listing reads them: of each
// record its id, its category code and its encrypted overview, all held in
// a few blocks (no allocation per record), or at the front of the answer
// itself when it is read straight from its text. Each record is read and
// checked exactly as VaultItemData<std::monostate> reads it, with the same
// outcomes; its other values are not kept. Movable; what it hands out stays
// valid when it moves.
class ListedItemRecords {
 public:
  struct Record {
    std::string_view uuid;           // "uuid"
    std::string_view template_uuid;  // "templateUuid", the category code
    zq_crypto::jwe_b::StoredJweB enc_overview;
  };

  // A JSON array of item records ("a sequence" otherwise).
  static std::expected<ListedItemRecords, zq_json::Error> deserialize(zq_json::Reader& reader);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Record& operator[](std::size_t index) const {
    return blocks_[index / kBlockSize][index % kBlockSize];
  }
  // What the records' overviews refer to (StoredJweB::for_opening).
  const zq_crypto::jwe_b::BlobStore& store() const { return store_; }

 private:
  friend class CommonListingReader;
  friend std::optional<VaultItemsOverviewsResponse> read_common_listing(
      zq_opaque_types::SecretBytes& answer);
  static constexpr std::size_t kBlockSize = 1024;

  void push_back(const Record& record);
  Record& at(std::size_t index) { return blocks_[index / kBlockSize][index % kBlockSize]; }

  // The answer the records were read from when they keep their bytes in it
  // (read_common_listing); empty otherwise.
  zq_opaque_types::SecretBytes answer_;
  zq_crypto::jwe_b::BlobStore store_;
  std::vector<std::unique_ptr<Record[]>> blocks_;
  std::size_t size_ = 0;
};

// The answer to listing a vault's item overviews. Object or array form
// (four values).
struct VaultItemsOverviewsResponse {
  std::int64_t content_version = 0;
  bool batch_complete = false;
  // Absent or null gives none.
  std::optional<std::vector<zq_uuid::Uuid<zq_uuid::Item>>> deleted_item_uuids;
  std::optional<ListedItemRecords> items;

  static std::expected<VaultItemsOverviewsResponse, zq_json::Error> deserialize(
      zq_json::Reader& reader);
  // A whole answer (only whitespace around it), with the outcomes of
  // zq_json::from_bytes(answer, deserialize): an answer of the common form
  // is read straight from its text, its records taking the answer over
  // (read_common_listing), any other by that reader.
  static std::expected<VaultItemsOverviewsResponse, zq_json::Error> from_answer(
      zq_opaque_types::SecretBytes& answer);
};

}  // namespace zq_q4_client::routes::vault
