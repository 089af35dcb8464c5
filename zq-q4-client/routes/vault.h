#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "service-records/vault_item.h"
#include "service-records/vault_metadata.h"
#include "zq-q4-client/authenticated_client.h"

// The routes on vaults and their items. Every one runs the route pattern of
// AuthenticatedClient (session lock, idle renewal, one renewal and repetition
// after a 401). Vault and item ids go into the request path, so each is
// first checked with check_path_identifier: a refused one ends the route
// with InvalidPathIdentifier and nothing is locked or sent. The client must
// outlive each task.
namespace zq_q4_client::routes::vault {

class VaultApi {
 public:
  // GET api/v3/vault/{vault}?attrs=combined-access,accessor-previews,accessors,
  // read as VaultMetadataWithAccessResponse. An answer naming another vault
  // was not sent for this request: Deserialization.
  static zq_async::Task<
      std::expected<zq_q4_types::vault::metadata::VaultMetadataWithAccessResponse, Error>>
  get_vault_metadata(const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault);

  // PATCH api/v3/vault/{vault}/{content version}/items with `patches` as one
  // compact JSON array (sealed under the session key like every body), read
  // as PatchVaultItemsResponse. A patch that cannot be written ends the
  // route with Serialization before anything is sent. A patch whose
  // kept-alive connection died before any answer is sent once more as a
  // new request: if the first copy did take effect, the service refuses the
  // second (stale item and content versions), so nothing is applied twice.
  static zq_async::Task<std::expected<zq_q4_types::vault::item::PatchVaultItemsResponse, Error>>
  patch_vault_items(const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault,
                    std::uint32_t content_version,
                    std::vector<zq_q4_types::vault::item::ItemPatch> patches);
};

// GET api/v1/vaults?attrs=combined-access: every vault the account can see,
// in the service's order.
zq_async::Task<
    std::expected<std::vector<zq_q4_types::vault::metadata::VaultMetadataResponse>, Error>>
get_vaults(const AuthenticatedClient& client);

// GET api/v1/vault/{vault}/item/{item}: one item with its encrypted details.
// An answer naming another item was not sent for this request:
// Deserialization.
zq_async::Task<std::expected<zq_q4_types::vault::item::VaultItemDetailsResponse, Error>>
get_vault_item(const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault,
               zq_uuid::Uuid<zq_uuid::Item> item);

// GET api/v1/vault/{vault}/items/overviews: the vault's items without details.
zq_async::Task<std::expected<VaultItemsOverviewsResponse, Error>> get_vault_items_overviews(
    const AuthenticatedClient& client, zq_uuid::Uuid<zq_uuid::Vault> vault);

}  // namespace zq_q4_client::routes::vault
