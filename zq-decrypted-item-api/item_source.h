#pragma once

#include <vector>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "model/zq-model-item/item.h"
#include "zq-decrypted-item-api/decrypted_item_api.h"
#include "zq-secret-reference/item_source.h"

namespace zq_decrypted_item_api {

// Lets secret-reference resolution read through a DecryptedItemApi. The
// errors it returns hold the API's Error; ItemNotActive keeps its kind, and
// a failure that Error::is_service_failure is of kind ServiceFailure.
// `api` must outlive this object and every task it returns.
class DecryptedItemSource final : public zq_secret_reference::ItemSource {
 public:
  explicit DecryptedItemSource(const DecryptedItemApi& api) : api_(api) {}

  zq_async::Task<zq_secret_reference::SourceResult<zq_model_item::Item>> get_by_uuid(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) override;
  zq_async::Task<zq_secret_reference::SourceResult<std::vector<zq_secret_reference::ListedItem>>>
  list_items_overviews(zq_uuid::Uuid<zq_uuid::Vault> vault) override;
  zq_async::Task<zq_secret_reference::SourceResult<std::vector<zq_secret_reference::ListedVault>>>
  list_vaults_attributes() override;

 private:
  const DecryptedItemApi& api_;
};

}  // namespace zq_decrypted_item_api
