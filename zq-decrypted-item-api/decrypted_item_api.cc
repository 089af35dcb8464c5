/*
 * Provides the fallback listing, which waits for the complete list of decrypted overviews and then
 * hands its elements to a callback one by one.
 */
#include "zq-decrypted-item-api/decrypted_item_api.h"

#include <utility>

namespace zq_decrypted_item_api {

zq_async::Task<std::expected<void, Error>> DecryptedItemApi::for_each_item_overview(
    zq_uuid::Uuid<zq_uuid::Vault> vault, ListedItemOverviewFn each) const {
  auto listed = co_await list_items_overviews(std::move(vault));
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  // Refilled for each element, so a callback has to copy whatever it wants to keep.
  zq_model_item::ListedOverview overview;
  for (const ItemOverviewResponse& response : *listed) {
    overview.assign(response.overview);
    each(ListedItemOverview{.uuid = response.uuid.text(),
                            .template_uuid = response.template_uuid.text(),
                            .overview = overview,
                            .item_count = listed->size(),
                            .overview_text_length = 0});
  }
  co_return std::expected<void, Error>();
}

}  // namespace zq_decrypted_item_api
