#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <vector>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "model/zq-model-item/item.h"
#include "model/zq-model-item/listed_overview.h"
#include "model/zq-model-item/overview.h"
#include "vault-model/attributes.h"
#include "zq-decrypted-item-api/error.h"

namespace zq_decrypted_item_api {

// One element of a vault's item listing.
struct ItemOverviewResponse {
  zq_model_item::ItemOverview overview;  // decrypted
  zq_uuid::Uuid<zq_uuid::Item> uuid;
  // The category code as the service sent it.
  zq_uuid::Uuid<zq_uuid::Template> template_uuid;
  // The vault that was listed.
  zq_uuid::Uuid<zq_uuid::Vault> vault_uuid;
};

// One element of a vault's item listing as it is read, for a caller that
// uses it at once: everything it refers to is valid only during the call
// it is handed to.
struct ListedItemOverview {
  std::string_view uuid;           // the item's id
  std::string_view template_uuid;  // the category code as the service sent it
  const zq_model_item::ListedOverview& overview;
  // The whole listing's number of items (those left out as unreadable
  // included), and the length of all its overview texts together where
  // known (else 0): for a caller that sizes its output once.
  std::size_t item_count = 0;
  std::size_t overview_text_length = 0;
};

using ListedItemOverviewFn = std::function<void(const ListedItemOverview&)>;

// The operations on decrypted items and vaults. Every task borrows the
// object it was started on, which must outlive it and stay where it is;
// tasks of one object may run concurrently, from any thread that polls
// them. Failures are Error values; the first one ends the
// operation and no partial result is returned.
class DecryptedItemApi {
 public:
  virtual ~DecryptedItemApi() = default;

  // Every item overview of `vault`, decrypted, in the service's order,
  // whatever the item's state. An overview that does not read (not a JSON
  // object, or nested too deep) fails only its own item: the item is left
  // out, and logged by its id.
  virtual zq_async::Task<std::expected<std::vector<ItemOverviewResponse>, Error>>
  list_items_overviews(zq_uuid::Uuid<zq_uuid::Vault> vault) const = 0;

  // The same listing, with the same requests and outcomes, for a caller
  // that needs only what a listing shows: each overview is handed to `each`
  // as soon as it is read, in the service's order. After a failure the
  // elements already handed over must be dropped. By default through
  // list_items_overviews; what `each` refers to must outlive the task.
  virtual zq_async::Task<std::expected<void, Error>> for_each_item_overview(
      zq_uuid::Uuid<zq_uuid::Vault> vault, ListedItemOverviewFn each) const;

  // The decrypted attributes of every vault the account can see, in the
  // service's order.
  virtual zq_async::Task<
      std::expected<std::vector<zq_model_vault::attributes::VaultAttributes>, Error>>
  list_vaults_attributes() const = 0;

  // The active item `item` of `vault`, decrypted; ItemNotActive for a
  // trashed or deleted one. An item that does not read fails with an error
  // naming it.
  virtual zq_async::Task<std::expected<zq_model_item::Item, Error>> get_by_uuid(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) const = 0;

  // Stores a new item: its creation and update times become now; gives the
  // item as sent with the version the service reported.
  virtual zq_async::Task<std::expected<zq_model_item::Item, Error>> create(
      zq_model_item::Item item, zq_uuid::Uuid<zq_uuid::Vault> vault) const = 0;

  // Merges `edited` into `stored` (as read by get_by_uuid) at the current
  // time and stores the result; gives the merged item with the version the
  // service reported.
  virtual zq_async::Task<std::expected<zq_model_item::Item, Error>> update(
      zq_model_item::Item edited, zq_model_item::Item stored,
      zq_uuid::Uuid<zq_uuid::Vault> vault) const = 0;

  // Reads the active item and stores it again marked as deleted.
  virtual zq_async::Task<std::expected<void, Error>> delete_(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) const = 0;
};

}  // namespace zq_decrypted_item_api
