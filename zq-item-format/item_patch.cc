/*
 * Builds the patch record for an item by running it through the core item, database blob and row
 * forms, then reading both encrypted halves back from the row's JSON text. Times come from the
 * row, while the version, state, favourite index and file references come from the model item.
 * Failures in the first three steps are reported by a fixed text without their cause.
 */
#include "zq-item-format/item_patch.h"

#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "service-records/date_time.h"
#include "zq-item-format/core_vault_item.h"

namespace zq_item_format {
namespace {

using zq_q4_types::date_time::OffsetDateTime;

constexpr std::int32_t kFavoriteIndex = 1000;

// The favourite index to send: the one read while the item stays a
// favourite (it orders the favourites for other clients), 1000 for a new
// favourite or an index the record cannot carry, 0 for no favourite.
std::int32_t favorite_index_of(const zq_model_item::ItemMetadata& metadata) {
  if (!metadata.favorite) return 0;
  const std::optional<std::int64_t>& kept = metadata.favorite_index;
  // A kept 0 would mark the item as no favourite, so it is replaced. The range check must precede
  // the cast to 32 bits: 5 stays 5 and -3 stays -3, but 3000000000 becomes 1000.
  if (kept && *kept != 0 && *kept >= INT32_MIN && *kept <= INT32_MAX) {
    return static_cast<std::int32_t>(*kept);
  }
  return kFavoriteIndex;
}

}  // namespace

std::expected<zq_q4_types::vault::item::ItemPatch, Error> item_patch(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    zq_model_item::Item item) {
  using core_vault_item::CoreVaultItem;

  // The item is passed by const reference and not moved, since its metadata is still needed for
  // the patch.
  auto core = CoreVaultItem::new_from_model(keychain, vault, item);
  if (!core) {
    return std::unexpected(
        Error::item_conversion("conversion from model item to core vault item failed"));
  }
  auto blob = core->encrypt(keychain);
  if (!blob) {
    return std::unexpected(
        Error::item_conversion("conversion from core vault item to database blob failed"));
  }
  auto row = blob->to_item_row();
  if (!row) {
    return std::unexpected(
        Error::item_conversion("conversion from database blob to item row failed"));
  }

  // A half that does not read back gets the deserialization kind of that half, the same kinds
  // decrypt_item.cc uses for unreadable plaintext.
  auto enc_overview = zq_crypto::jwe_b::JweB::from_json(row->overview);
  if (!enc_overview) {
    return std::unexpected(Error::overview_deserialization(std::move(enc_overview.error())));
  }
  auto enc_details = zq_crypto::jwe_b::JweB::from_json(row->details);
  if (!enc_details) {
    return std::unexpected(Error::details_deserialization(std::move(enc_details.error())));
  }

  const auto& metadata = item.metadata;
  // A time that OffsetDateTime cannot represent fails the whole patch rather than being replaced.
  auto created_at = OffsetDateTime::from_unix(row->created_at);
  if (!created_at) return std::unexpected(Error::timestamp_conversion());
  auto updated_at = OffsetDateTime::from_unix(row->updated_at);
  if (!updated_at) return std::unexpected(Error::timestamp_conversion());

  // Copied before the patch is built, because the initialisers run in order and enc_overview is
  // moved from before encrypted_by is set.
  auto encrypted_by = enc_overview->kid;
  return zq_q4_types::vault::item::ItemPatch{
      .uuid = metadata.uuid,
      .item_version = metadata.version,
      .enc_overview = std::move(*enc_overview),
      .enc_details = std::move(*enc_details),
      .fave_index = favorite_index_of(metadata),
      .trashed = std::string(zq_q4_schema::item::item_state_letter(metadata.state)),
      .template_uuid = metadata.category.as_template_uuid(),
      .created_at = *created_at,
      .updated_at = *updated_at,
      .encrypted_by = std::move(encrypted_by),
      .file_references = metadata.file_references,
  };
}

}  // namespace zq_item_format
