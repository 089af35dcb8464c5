/*
 * Builds the overviews that listings give to the host, from stored overviews and decrypted vault
 * attributes. Items take one of two routes: from_stored_overview makes an ItemOverview value
 * through new_, while write_listed_overview sends the same parts straight to a JSON writer. The
 * two must stay in step, since their text is meant to be equal. listing_text_estimate sizes the
 * buffer for the second route.
 */
#include "ffi/zq-sdk-core/overview_conversion.h"

#include <utility>

#include "ffi/zq-sdk-core/category_conversion.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "model/zq-model-item/category_shape.h"
#include "service-records/schema/categories.h"

namespace zq_sdk_core::model::item_overview {

ItemOverview new_(zq_uuid::Uuid<zq_uuid::Item> id, zq_opaque_types::OpaqueString title,
                  std::string_view category_code, zq_uuid::Uuid<zq_uuid::Vault> vault_id,
                  std::vector<item_website::Website> websites) {
  return ItemOverview{
      std::move(id), std::move(title),
      item_category::item_category_from(zq_q4_schema::categories::Category::from(category_code)),
      std::move(vault_id), std::move(websites)};
}

ItemOverview from_stored_overview(const zq_model_item::ItemOverview& overview,
                                  zq_uuid::Uuid<zq_uuid::Item> id, std::string_view category_code,
                                  zq_uuid::Uuid<zq_uuid::Vault> vault_id) {
  std::vector<item_website::Website> websites =
      item_website::get_websites(overview, zq_q4_schema::categories::Category::from(category_code));
  return new_(std::move(id), zq_opaque_types::OpaqueString(overview.title()), category_code,
              std::move(vault_id), std::move(websites));
}

void write_listed_overview(zq_json::Writer& writer,
                           const zq_decrypted_item_api::ListedItemOverview& item,
                           std::string_view vault_id) {
  const auto category = zq_q4_schema::categories::Category::from(item.template_uuid);
  // The websites are written by a callback, so no list of them is built first.
  write_item_overview_parts(
      writer, item.uuid, item.overview.title().view(), item_category::item_category_from(category),
      vault_id, [&](zq_json::Writer& out) {
        // Returning early writes no website for categories that do not show them, even if the
        // stored overview has some.
        if (!zq_model_item::shows_websites(category.kind())) return;
        for (const auto& url : item.overview.websites()) {
          item_website::write_website_parts(out, url.url.view(), url.label.view(),
                                            item_website::autofill_behavior_from(url.mode));
        }
      });
}

std::size_t listing_text_estimate(const zq_decrypted_item_api::ListedItemOverview& item,
                                  std::size_t vault_id_length) {
  // The keys, quotes and brackets of an entry, a category name and one
  // website's keys and behaviour name.
  constexpr std::size_t kFixedPerEntry = 120;
  // The 2 is for the list's brackets. Ten entries with 500 bytes of overview text and 26-character
  // ids give 2 + 500 + 10 * (120 + 26 + 26) = 2222. The length of this item's id stands for that
  // of all the others.
  return 2 + item.overview_text_length +
         item.item_count * (kFixedPerEntry + item.uuid.size() + vault_id_length);
}

}  // namespace zq_sdk_core::model::item_overview

namespace zq_sdk_core::model::vault {

std::expected<VaultOverview, Error> try_from(
    const zq_model_vault::attributes::VaultAttributes& attributes) {
  // Both optionals are checked before the return dereferences them.
  if (!attributes.uuid) {
    return std::unexpected(Error::Internal{internal_messages::kVaultUuidMissing});
  }
  if (!attributes.name) {
    return std::unexpected(Error::Internal{internal_messages::kVaultNameMissing});
  }
  return VaultOverview{*attributes.uuid, *attributes.name};
}

}  // namespace zq_sdk_core::model::vault
