/*
 * Reads item records, single-item answers, patch answers and overview listings from JSON, and
 * writes item patches. Item objects share one path, read_item_object, which reads the members into
 * a slots type, checks the required keys and then runs a finishing step. ItemSlots holds a full
 * record, while ListedSlots holds just what a listing needs, in a blob store. Encrypted details
 * and file references are first kept as JSON values and decoded after the item's own keys have
 * passed, which fixes the order in which errors are reported. A listing answer is first tried with
 * a reader for the common form, then with the general one.
 */
#include "service-records/vault_item.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <type_traits>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/date_time_json.h"
#include "service-records/item_record_keys.h"
#include "service-records/listing_answer_keys.h"
#include "service-records/listing_text.h"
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
using zq_json::Status;
using ItemUuid = zq_uuid::Uuid<zq_uuid::Item>;

// These two keys are handled apart from those in kItemRecord: read_item_members compares against
// them only after its lookup among the known keys has failed.
constexpr std::string_view kEncDetails = "encDetails";
constexpr std::string_view kFileReferences = "fileReferences";

// Which keys of an item record were met.
using SeenFields = std::array<bool, kItemRecord.fields.size()>;

// The values of an item record while it is read.
struct ItemSlots {
  // Starts all false; the position of a flag is the position of its key in kItemRecord.
  SeenFields seen{};
  ItemUuid uuid;
  // Empty until their keys are read. VaultItemData::deserialize empties them with take, which it
  // reaches only after check_required has passed.
  std::optional<OffsetDateTime> created_at, updated_at;
  std::string trashed;
  zq_uuid::Uuid<zq_uuid::Template> template_uuid;
  std::int64_t fave_index = 0;
  zq_uuid::Uuid<zq_uuid::User> changer_uuid;
  std::int64_t item_version = 0;
  std::optional<JweB> enc_overview;
  // Every "encDetails" and "fileReferences" value met, in order.
  std::vector<zq_json::Value> enc_details;
  std::vector<zq_json::Value> file_references;

  // Reads the value of one known key into its slot. read_item_members has by then refused a
  // repeated key, so a slot is written at most once per object.
  Status read_field(ItemField field, Reader& r) {
    using enum ItemField;
    switch (field) {
      case kUuid:
        return assign(r, uuid, zq_uuid::read_uuid<zq_uuid::Item>);
      case kCreatedAt:
        return read_into(r, created_at, date_time::read_date_time);
      case kUpdatedAt:
        return read_into(r, updated_at, date_time::read_date_time);
      case kTrashed:
        return zq_json::read_string_into(r, trashed);
      case kTemplateUuid:
        return assign(r, template_uuid, zq_uuid::read_uuid<zq_uuid::Template>);
      case kFaveIndex:
        return assign(r, fave_index, zq_json::read_i64);
      case kChangerUuid:
        return assign(r, changer_uuid, zq_uuid::read_uuid<zq_uuid::User>);
      case kItemVersion:
        return assign(r, item_version, zq_json::read_i64);
      case kEncOverview:
        return read_into(r, enc_overview, JweB::deserialize);
    }
    return {};
  }
};

// The values of an item record that a listing keeps, the texts and the
// overview's bytes in `store`; the others are checked as ItemSlots reads
// them and dropped.
struct ListedSlots {
  explicit ListedSlots(zq_crypto::jwe_b::BlobStore& kept_in) : store(kept_in) {}

  // The texts and the overview below refer to what this store holds, so it has to outlive every
  // use of them, not just these slots.
  zq_crypto::jwe_b::BlobStore& store;
  SeenFields seen{};
  std::string_view uuid, template_uuid;
  std::optional<zq_crypto::jwe_b::StoredJweB> enc_overview;
  // Both vectors are declared because read_item_members names them for either slots type. Listings
  // pass `keep_details` as false, so the branch that fills them is not taken.
  std::vector<zq_json::Value> enc_details;      // never filled
  std::vector<zq_json::Value> file_references;  // never filled

  // A string, kept in the store.
  Status keep_string(Reader& r, std::string_view& out) {
    auto text = r.read_string("a string");
    if (!text) return std::unexpected(std::move(text.error()));
    // `out` has to view what the store returns, because `text` is a local that ends with this
    // call.
    out = store.keep(text->text);
    return {};
  }

  // Takes the same keys as ItemSlots::read_field. Values a listing does not keep are still parsed
  // with their proper reader, so a malformed "createdAt" fails the record here as well.
  Status read_field(ItemField field, Reader& r) {
    using enum ItemField;
    switch (field) {
      case kUuid:
        return keep_string(r, uuid);
      case kTemplateUuid:
        return keep_string(r, template_uuid);
      case kCreatedAt:
      case kUpdatedAt:
        return dropped(date_time::read_date_time(r));
      case kTrashed:
      case kChangerUuid:
        return dropped(r.read_string("a string"));
      case kFaveIndex:
      case kItemVersion:
        return dropped(zq_json::read_i64(r));
      case kEncOverview: {
        auto blob = zq_crypto::jwe_b::StoredJweB::deserialize(r, store);
        if (!blob) return std::unexpected(std::move(blob.error()));
        enc_overview.emplace(std::move(*blob));
        return {};
      }
    }
    return {};
  }

  // Reduces a read to its outcome: the error is passed on and the value discarded. The read itself
  // cannot be left out, as the reader has to get past the value before the next key.
  template <typename T>
  static Status dropped(std::expected<T, Error> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    return {};
  }
};

// The texts stand in the order of kItemRecord, so an index found here also selects the entry in
// `kItemRecord.keys` and the flag in `seen`.
constexpr auto kItemKeys = kItemRecord.texts();

// The members of one item object. Unknown keys are skipped (their values
// must be well-formed), except that the values of "encDetails" and
// "fileReferences" are kept when `keep_details`, to be read once the item's
// own keys are checked.
template <typename Slots>
Status read_item_members(Reader& reader, bool keep_details, Slots& out) {
  for (;;) {
    // There are three outcomes: an error, an empty optional at the end of the object, or a key.
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) return {};
    const auto known = std::find(kItemKeys.begin(), kItemKeys.end(), **key);
    if (known == kItemKeys.end()) {
      if (keep_details && (**key == kEncDetails || **key == kFileReferences)) {
        // The value is kept whole, with any repeated keys inside it, so that the typed reader run
        // later by from_value can still meet them.
        auto value = reader.read_value(zq_json::DuplicateKeys::kKeep);
        if (!value) return std::unexpected(std::move(value.error()));
        (**key == kEncDetails ? out.enc_details : out.file_references).push_back(std::move(*value));
      } else if (auto skipped = reader.skip_value(); !skipped) {
        return skipped;
      }
      // Unknown keys have no `seen` flag, so they may repeat. A second "encDetails" also passes
      // here and is refused later by details_from.
      continue;
    }
    const auto index = static_cast<std::size_t>(known - kItemKeys.begin());
    // Checked before the value is read: a second "uuid" gives the duplicate error even when its
    // value is malformed.
    if (out.seen[index]) return std::unexpected(Error::duplicate_field(kItemKeys[index]));
    out.seen[index] = true;
    if (auto read = out.read_field(kItemRecord.keys[index], reader); !read) return read;
  }
}

// Names just the first missing key, in the order of kItemRecord. With both "createdAt" and
// "encOverview" absent, the error is about "createdAt".
Status check_required(const SeenFields& seen) {
  if (const auto missing = kItemRecord.untyped().first_missing(seen)) {
    return std::unexpected(Error::missing_field(kItemKeys[*missing]));
  }
  return {};
}

// The file references of the kept "fileReferences" values: none when
// there is none or it is null.
std::expected<std::vector<FileReference>, Error> file_references_from(
    const std::vector<zq_json::Value>& values) {
  if (values.empty()) return std::vector<FileReference>();
  // A repeat is refused before either value is decoded, unlike in details_from, which decodes the
  // first value before it looks for a second.
  if (values.size() > 1) return std::unexpected(Error::duplicate_field(kFileReferences));
  std::optional<std::vector<FileReference>> references;
  auto read = zq_json::from_value(values.front(), [&](Reader& r) {
    return zq_json::read_optional_into(r, references, [](Reader& rr) {
      return zq_json::read_vector(rr, FileReference::deserialize);
    });
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return references ? std::move(*references) : std::vector<FileReference>();
}

// Decodes the kept values into the Details part. The order of the checks decides which error is
// reported: no "encDetails", then a first value that cannot be decoded, then a repeat, then the
// file references. Two "encDetails" values of which the first is malformed therefore give the
// decoding error, not the duplicate one.
std::expected<Details, Error> details_from(const ItemSlots& slots) {
  const std::vector<zq_json::Value>& values = slots.enc_details;
  if (values.empty()) return std::unexpected(Error::missing_field(kEncDetails));
  auto enc_details = zq_json::from_value(values.front(), JweB::deserialize);
  if (!enc_details) return std::unexpected(std::move(enc_details.error()));
  if (values.size() > 1) return std::unexpected(Error::duplicate_field(kEncDetails));
  auto file_references = file_references_from(slots.file_references);
  if (!file_references) return std::unexpected(std::move(file_references.error()));
  return Details{std::move(*enc_details), std::move(*file_references)};
}

// One item object into `slots`; once its keys are read and checked,
// `finish()` adds the record's own checks. Failures leave the object as
// every record reader does.
template <typename Slots, typename Finish>
Status read_item_object(Reader& reader, bool keep_details, Slots& slots, Finish&& finish) {
  // A failure here is returned as it is; abandon_object is for failures after the object has been
  // entered.
  if (auto begin = reader.begin_object(kItemRecord.expecting); !begin) return begin;
  Status read = read_item_members(reader, keep_details, slots);
  // Each step runs only if the one before it succeeded, so the first failure is the one reported.
  if (read) read = check_required(slots.seen);
  // Runs before end_object, while the object is still open, so that an error from the finishing
  // step also goes through abandon_object.
  if (read) read = finish();
  if (!read) return std::unexpected(reader.abandon_object(std::move(read.error())));
  return reader.end_object();
}

// One item record of a listing, its texts and overview into `store`;
// `keep(slots)` takes what it needs once the record has been read.
template <typename Keep>
Status read_listed_item(Reader& reader, zq_crypto::jwe_b::BlobStore& store, Keep&& keep) {
  // New slots for each record reset the `seen` flags, while the store is shared by the records of
  // the listing.
  ListedSlots slots(store);
  // Listed records have no extra part, so nothing is kept for later decoding and the finishing
  // step simply succeeds.
  auto read = read_item_object(reader, false, slots, [] { return Status{}; });
  if (!read) return read;
  // Called only after the object has been read to its end, so a failing record is not handed to
  // the caller.
  keep(slots);
  return {};
}

// The part that only some item records carry, from the kept values.
template <class Extra>
std::expected<Extra, Error> extra_from(const ItemSlots& slots) {
  // The choice has to be made at compile time: for std::monostate the first branch would not
  // compile, because a Details result does not convert to a std::monostate one.
  if constexpr (std::is_same_v<Extra, Details>) {
    return details_from(slots);
  } else {
    return Extra{};
  }
}

enum class DetailsResponseKey : std::uint8_t { kContentVersion, kItem };
constexpr DetailsResponseKey last_value(DetailsResponseKey) { return DetailsResponseKey::kItem; }
constexpr Field details_response_field(DetailsResponseKey key) {
  switch (key) {
    case DetailsResponseKey::kContentVersion:
      return {"contentVersion"};
    case DetailsResponseKey::kItem:
      return {"item"};
  }
  return {};
}
constexpr auto kDetailsResponseRecord =
    zq_json::record_spec<details_response_field>("struct VaultItemDetailsResponse");

enum class PatchResponseKey : std::uint8_t { kContentVersion, kUpdatedItems, kFailedItems };
constexpr PatchResponseKey last_value(PatchResponseKey) { return PatchResponseKey::kFailedItems; }
constexpr Field patch_response_field(PatchResponseKey key) {
  switch (key) {
    case PatchResponseKey::kContentVersion:
      return {"contentVersion"};
    case PatchResponseKey::kUpdatedItems:
      // Optional presence lets the key be absent; a null value is dealt with by read_optional_into
      // in PatchVaultItemsResponse::deserialize. The same goes for "failedItems".
      return {"updatedItems", Presence::kOptional};
    case PatchResponseKey::kFailedItems:
      return {"failedItems", Presence::kOptional};
  }
  return {};
}
constexpr auto kPatchResponseRecord =
    zq_json::record_spec<patch_response_field>("struct PatchVaultItemsResponse");

// An object from item ids to values read with `read_one`; a key given
// twice keeps the later value.
template <class ReadOne>
auto read_item_map(Reader& reader, ReadOne read_one) -> std::expected<
    std::unordered_map<ItemUuid, typename std::invoke_result_t<ReadOne&, Reader&>::value_type>,
    Error> {
  // The mapped type follows from what `read_one` returns: with read_i32, the result maps ids to
  // 32-bit integers.
  std::unordered_map<ItemUuid, typename std::invoke_result_t<ReadOne&, Reader&>::value_type> out;
  auto done = zq_json::read_map(reader, [&](std::string_view key, Reader& r) -> Status {
    // Built before `read_one` moves the reader on, so the id does not depend on the key's view
    // lasting through that read.
    ItemUuid id(key);
    auto value = read_one(r);
    if (!value) return std::unexpected(std::move(value.error()));
    // insert_or_assign makes the later value win: if one id comes first with 4 and then with 5,
    // the map ends with 5. A plain insert would keep 4.
    out.insert_or_assign(std::move(id), std::move(*value));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// An empty list would be written as an empty array. ItemPatch::write calls this only for a list
// with entries, and otherwise leaves the key out.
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
  // `slots` has to outlive the finishing step below, which builds the extra part from the values
  // kept in it.
  ItemSlots slots;
  std::optional<Extra> extra;
  // `keep_details` is true only for Details. For std::monostate the two detail keys are skipped
  // like any unknown key, and extra_from yields an empty value.
  auto read = read_item_object(reader, std::is_same_v<Extra, Details>, slots, [&]() -> Status {
    auto found = extra_from<Extra>(slots);
    if (!found) return std::unexpected(std::move(found.error()));
    extra.emplace(std::move(*found));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  // The takes depend on the successful read: check_required has then seen the required keys, and
  // the finishing step has filled `extra`.
  return VaultItemData{std::move(slots.uuid),          take(slots.created_at),
                       take(slots.updated_at),         std::move(slots.trashed),
                       std::move(slots.template_uuid), slots.fave_index,
                       std::move(slots.changer_uuid),  slots.item_version,
                       take(slots.enc_overview),       take(extra)};
}

// The member is defined in this source file and the header declares both forms extern, so these
// lines supply their code. Another `Extra` type would need its own line here and in the header.
template struct VaultItemData<std::monostate>;
template struct VaultItemData<Details>;

std::expected<VaultItemDetailsResponse, Error> VaultItemDetailsResponse::deserialize(
    Reader& reader) {
  std::int64_t content_version = 0;
  // Stays empty until the nested record has been read as a whole, so it is taken only after the
  // error check below.
  std::optional<VaultItemData<Details>> item;
  auto done = zq_json::read_record(
      reader, kDetailsResponseRecord, [&](DetailsResponseKey key, Reader& r) -> Status {
        switch (key) {
          case DetailsResponseKey::kContentVersion:
            return assign(r, content_version, zq_json::read_i64);
          case DetailsResponseKey::kItem:
            return read_into(r, item, VaultItemData<Details>::deserialize);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return VaultItemDetailsResponse{content_version, take(item)};
}

std::expected<PatchVaultItemsResponse, Error> PatchVaultItemsResponse::deserialize(Reader& reader) {
  // Filled in place, without separate slots, because each member has a default state. On failure
  // it is dropped and only the error is returned.
  PatchVaultItemsResponse out;
  auto done = zq_json::read_record(
      reader, kPatchResponseRecord, [&](PatchResponseKey key, Reader& r) -> Status {
        switch (key) {
          case PatchResponseKey::kContentVersion:
            return assign(r, out.content_version, zq_json::read_i64);
          case PatchResponseKey::kUpdatedItems:
            return zq_json::read_optional_into(r, out.updated_items, [](Reader& rr) {
              return read_item_map(rr, zq_json::read_i32);
            });
          case PatchResponseKey::kFailedItems:
            return zq_json::read_optional_into(r, out.failed_items, [](Reader& rr) {
              return read_item_map(rr,
                                   zq_q4_patch_item_failure_reason::read_patch_item_failed_reason);
            });
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<void, Error> ItemPatch::write(zq_json::Writer& writer) const {
  // Both times are formatted before the first write. They are the only steps here that return an
  // error, so a failure leaves the writer untouched.
  auto created = created_at.format_rfc3339();
  if (!created)
    return std::unexpected(Error::custom(zq_opaque_types::OpaqueString(created.error())));
  auto updated = updated_at.format_rfc3339();
  if (!updated)
    return std::unexpected(Error::custom(zq_opaque_types::OpaqueString(updated.error())));

  writer.begin_object();
  writer.key("uuid");
  zq_uuid::write_uuid(writer, uuid);
  writer.key("itemVersion");
  writer.i64(item_version);
  writer.key("encOverview");
  enc_overview.write(writer);
  writer.key("encDetails");
  enc_details.write(writer);
  // Leaving out 0 loses nothing for a reader such as VaultItemData, where an absent "faveIndex"
  // gives 0. The empty `trashed` below works the same way.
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
    // A failure discards the whole body: if the third of five patches cannot be written, the two
    // already in `body` are dropped and the caller gets only the error.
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

using zq_json::Reader;
using zq_json::Status;

}  // namespace

// Starts a new block whenever `size_` is a multiple of kBlockSize. Records 0 to 1023 go into the
// first block; record 1024 allocates the second and takes its slot 0. Growing `blocks_` moves only
// the pointers, so references to earlier records stay valid. The increment comes last because both
// the test and the slot use the old size.
void ListedItemRecords::push_back(const Record& record) {
  if (size_ % kBlockSize == 0) blocks_.push_back(std::make_unique<Record[]>(kBlockSize));
  blocks_.back()[size_ % kBlockSize] = record;
  ++size_;
}

std::expected<ListedItemRecords, zq_json::Error> ListedItemRecords::deserialize(Reader& reader) {
  ListedItemRecords out;
  auto done = zq_json::read_array(reader, [&](std::size_t, Reader& r) -> Status {
    return zq_q4_types::vault::item::read_listed_item(r, out.store_, [&](auto& slots) {
      // The record holds views into `out.store_`, so records and store have to travel together, as
      // they do when `out` is returned. The take finds an overview because this callback runs only
      // after the required keys were checked.
      out.push_back(Record{slots.uuid, slots.template_uuid,
                           zq_q4_types::record_fields::take(slots.enc_overview)});
    });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<VaultItemsOverviewsResponse, zq_json::Error> VaultItemsOverviewsResponse::deserialize(
    Reader& reader) {
  using zq_q4_types::record_fields::assign;
  VaultItemsOverviewsResponse out;
  auto done =
      zq_json::read_record(reader, kListingRecord, [&](ListingField field, Reader& r) -> Status {
        using enum ListingField;
        switch (field) {
          case kContentVersion:
            return assign(r, out.content_version, zq_json::read_i64);
          case kBatchComplete:
            return assign(r, out.batch_complete, zq_json::read_bool);
          case kDeletedItemUuids:
            return zq_json::read_optional_into(r, out.deleted_item_uuids, [](Reader& rr) {
              return zq_json::read_vector(rr, zq_uuid::read_uuid<zq_uuid::Item>);
            });
          case kItems:
            // Null leaves `items` as none, whereas an empty array gives a set value whose size is
            // 0.
            return zq_json::read_optional_into(r, out.items, ListedItemRecords::deserialize);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<VaultItemsOverviewsResponse, zq_json::Error> VaultItemsOverviewsResponse::from_answer(
    zq_opaque_types::SecretBytes& answer) {
  // Without a result, the same `answer` is read again below, so read_common_listing must leave it
  // intact in that case. With a result, the records have taken the answer over and the caller can
  // no longer rely on its contents.
  if (auto common = read_common_listing(answer)) return std::move(*common);
  // Errors come only from this reader, since the attempt above can report no more than that it has
  // no result.
  return zq_json::from_bytes(answer, deserialize);
}

}  // namespace zq_q4_client::routes::vault
