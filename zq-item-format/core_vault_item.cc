/*
 * Takes an item from the model to a storage row in steps, each a method on the result of the step
 * before, so the order cannot be mixed up. new_from_model has the details encrypted, encrypt does
 * the same for the overview, and to_item_row turns both into JSON text. The first failing step
 * returns its cause wrapped in an ItemFormatError.
 */
#include "zq-item-format/core_vault_item.h"

#include <utility>

#include "zq-item-format/item.h"

namespace zq_item_format::core_vault_item {

std::expected<CoreVaultItem, ItemFormatError> CoreVaultItem::new_from_model(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_model_item::Item& item) {
  // The source indices tie history entries and login fields to the
  // elements they were read from, which the details are written back over.
  auto item_id = item.metadata.uuid;
  return item::core_vault_item(std::move(item_id), keychain, vault, item);
}

std::expected<CoreVaultItemDatabaseBlob, ItemFormatError> CoreVaultItem::encrypt(
    const zq_crypto::keychain::Keychain& keychain) const {
  // The vault id comes from the metadata, where new_from_model put it, so both halves name the
  // same vault. The details and metadata are copied below, which leaves this object unchanged.
  auto encrypted_overview = keychain.encrypt_with_vault_key(overview, metadata.vault_id);
  if (!encrypted_overview) {
    return std::unexpected(ItemFormatError{std::move(encrypted_overview.error())});
  }
  return CoreVaultItemDatabaseBlob{.encrypted_overview = std::move(*encrypted_overview),
                                   .encrypted_details = encrypted_details,
                                   .metadata = metadata};
}

std::expected<zq_schema::rows::ItemRow, ItemFormatError> CoreVaultItemDatabaseBlob::to_item_row()
    const {
  auto overview = encrypted_overview.to_json();
  if (!overview) return std::unexpected(ItemFormatError{std::move(overview.error())});
  auto details = encrypted_details.to_json();
  if (!details) return std::unexpected(ItemFormatError{std::move(details.error())});
  // The row has no place for the vault id or the favourite's index, only for whether there is a
  // favourite. item_patch therefore takes the index from the model item.
  return zq_schema::rows::ItemRow{
      .details = std::move(*details),
      .overview = std::move(*overview),
      .category = zq_q4_schema::categories::Category::from(metadata.template_id.text()),
      .item_id = metadata.item_id,
      .created_at = metadata.created_at,
      .updated_at = metadata.updated_at,
      .state = metadata.state,
      .favorite = metadata.favorite != 0,
  };
}

}  // namespace zq_item_format::core_vault_item
