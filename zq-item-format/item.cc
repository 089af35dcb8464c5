/*
 * Writes an item's two halves as JSON and encrypts the details, giving the first form on the way
 * to storage. The overview stays clear text in the result until CoreVaultItem::encrypt is called.
 * Clear JSON text is kept in SecretBytes, and the writer's string is wiped once copied.
 */
#include "zq-item-format/item.h"

#include <openssl/crypto.h>

#include <string>

#include "foundation/json/writer.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/overview.h"

namespace zq_item_format::item {
namespace {

// The object's compact JSON text in a buffer that is wiped when released;
// the writer's own buffer is wiped here.
zq_opaque_types::SecretBytes secret_json_text(zq_json::Object object) {
  std::string text = zq_json::to_string(zq_json::Value(std::move(object)));
  zq_opaque_types::SecretBytes bytes(text.begin(), text.end());
  // Has to come after the copy above. OPENSSL_cleanse is used because a plain memset on a buffer
  // about to be freed may be optimised away; the capacity covers the whole buffer, not just the
  // part in use.
  OPENSSL_cleanse(text.data(), text.capacity());
  return bytes;
}

}  // namespace

std::pair<zq_json::Object, zq_json::Object> serialize_item(const zq_model_item::Item& item) {
  return {zq_model_item::json::write_overview(item.overview),
          zq_model_item::json::write_details(item.details)};
}

std::expected<core_vault_item::CoreVaultItem, ItemFormatError> core_vault_item(
    zq_uuid::Uuid<zq_uuid::Item> item_id, const zq_crypto::keychain::Keychain& keychain,
    const zq_uuid::Uuid<zq_uuid::Vault>& vault, zq_model_item::Item item) {
  auto objects = serialize_item(item);
  auto overview_text = secret_json_text(std::move(objects.first));
  // Stays local, unlike the overview text, which moves into the result: once encrypted, the clear
  // details are released on return, also when encryption fails.
  const auto details_text = secret_json_text(std::move(objects.second));

  auto encrypted_details = keychain.encrypt_with_vault_key(details_text, vault);
  if (!encrypted_details)
    return std::unexpected(ItemFormatError{std::move(encrypted_details.error())});

  const auto& metadata = item.metadata;
  // Records the vault whose key sealed the details, as encrypt later reads the overview's key from
  // there.
  return core_vault_item::CoreVaultItem{
      .encrypted_details = std::move(*encrypted_details),
      .metadata = {.item_id = std::move(item_id),
                   .template_id = metadata.category.as_template_uuid(),
                   .vault_id = vault,
                   .created_at = metadata.created_at,
                   .updated_at = metadata.updated_at,
                   .favorite = static_cast<std::uint8_t>(metadata.favorite ? 1 : 0),
                   .state = metadata.state},
      .overview = std::move(overview_text),
  };
}

}  // namespace zq_item_format::item
