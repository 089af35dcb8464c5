/*
 * Answers vault and item lookups for secret references by forwarding them to the decrypted item
 * API behind api_. Each method awaits one API call, converts a failure with source_error, and
 * otherwise hands back the item or a listing cut down to ids and names or titles.
 */
#include "zq-decrypted-item-api/item_source.h"

#include <utility>

namespace zq_decrypted_item_api {
namespace {

using zq_secret_reference::ItemSourceError;

// The two tests cannot both hold: ItemNotActive carries no payload, and a service failure needs a
// service error. Any other kind, such as ItemNotFound, stays Other.
ItemSourceError source_error(Error error) {
  auto kind = ItemSourceError::Kind::Other;
  if (error.kind() == Error::Kind::ItemNotActive) kind = ItemSourceError::Kind::ItemNotActive;
  if (error.is_service_failure()) kind = ItemSourceError::Kind::ServiceFailure;
  return ItemSourceError(kind, std::move(error));
}

}  // namespace

zq_async::Task<zq_secret_reference::SourceResult<zq_model_item::Item>>
DecryptedItemSource::get_by_uuid(zq_uuid::Uuid<zq_uuid::Vault> vault,
                                 zq_uuid::Uuid<zq_uuid::Item> item) {
  auto found = co_await api_.get_by_uuid(std::move(vault), std::move(item));
  if (!found) co_return std::unexpected(source_error(std::move(found.error())));
  co_return std::move(*found);
}

zq_async::Task<zq_secret_reference::SourceResult<std::vector<zq_secret_reference::ListedItem>>>
DecryptedItemSource::list_items_overviews(zq_uuid::Uuid<zq_uuid::Vault> vault) {
  std::vector<zq_secret_reference::ListedItem> items;
  auto listed =
      co_await api_.for_each_item_overview(std::move(vault), [&](const ListedItemOverview& item) {
        // The id and title are copied because the element lasts only for this call.
        items.push_back({zq_uuid::Uuid<zq_uuid::Item>(item.uuid),
                         zq_opaque_types::OpaqueString(item.overview.title())});
      });
  // Items gathered before a failure are dropped, so a partial listing is not returned.
  if (!listed) co_return std::unexpected(source_error(std::move(listed.error())));
  co_return items;
}

zq_async::Task<zq_secret_reference::SourceResult<std::vector<zq_secret_reference::ListedVault>>>
DecryptedItemSource::list_vaults_attributes() {
  auto attributes = co_await api_.list_vaults_attributes();
  if (!attributes) co_return std::unexpected(source_error(std::move(attributes.error())));
  std::vector<zq_secret_reference::ListedVault> vaults;
  vaults.reserve(attributes->size());
  for (auto& vault : *attributes) {
    vaults.push_back({std::move(vault.uuid), std::move(vault.name)});
  }
  co_return vaults;
}

}  // namespace zq_decrypted_item_api
