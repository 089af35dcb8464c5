#pragma once

#include <cstdint>
#include <expected>

#include "foundation/ids/uuid.h"
#include "foundation/opaque/secret_bytes.h"
#include "model/zq-model-item/item.h"
#include "service-records/schema/item_state.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/keychain.h"
#include "zq-item-format/error.h"
#include "zq-item-format/item_row.h"

// The forms a stored item passes through on its way into a vault: first
// with its details encrypted, then with both halves encrypted, then as a
// storage row.
namespace zq_item_format::core_vault_item {

// The clear metadata carried through every form.
struct CoreVaultItemMetadata {
  zq_uuid::Uuid<zq_uuid::Item> item_id;
  zq_uuid::Uuid<zq_uuid::Template> template_id;  // the category's code
  zq_uuid::Uuid<zq_uuid::Vault> vault_id;
  std::int64_t created_at = 0;  // Unix seconds
  std::int64_t updated_at = 0;  // Unix seconds
  std::uint8_t favorite = 0;    // 1 for a favourite, else 0
  zq_q4_schema::item::ItemState state = zq_q4_schema::item::ItemState::Active;
};

// Both halves encrypted with the vault key.
struct CoreVaultItemDatabaseBlob {
  zq_crypto::jwe_b::JweB encrypted_overview;
  zq_crypto::jwe_b::JweB encrypted_details;
  CoreVaultItemMetadata metadata;

  // The row: both halves as JWE-B JSON text, the category read back from
  // the template id. Fails when a half cannot be written.
  std::expected<zq_schema::rows::ItemRow, ItemFormatError> to_item_row() const;
};

// The details encrypted with the vault key; the overview still clear JSON
// text.
struct CoreVaultItem {
  zq_crypto::jwe_b::JweB encrypted_details;
  CoreVaultItemMetadata metadata;
  zq_opaque_types::SecretBytes overview;

  // Writes the item's overview and details objects (item::serialize_item)
  // and encrypts the details with the key of `vault`. Fails when the
  // keychain has no key for the vault or cannot seal.
  static std::expected<CoreVaultItem, ItemFormatError> new_from_model(
      const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
      const zq_model_item::Item& item);

  // Encrypts the overview with the key of the metadata's vault under a
  // fresh nonce. Fails as the keychain's encryption does.
  std::expected<CoreVaultItemDatabaseBlob, ItemFormatError> encrypt(
      const zq_crypto::keychain::Keychain& keychain) const;
};

}  // namespace zq_item_format::core_vault_item
