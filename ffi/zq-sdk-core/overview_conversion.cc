#include "ffi/zq-sdk-core/overview_conversion.h"

#include <utility>

#include "ffi/zq-sdk-core/category_conversion.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "service-records/schema/categories.h"

namespace zq_sdk_core::model::item_overview {

ItemOverview new_(zq_uuid::Uuid<zq_uuid::Item> id, std::string title,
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
  return new_(std::move(id), overview.title, category_code, std::move(vault_id),
              std::move(websites));
}

}  // namespace zq_sdk_core::model::item_overview

namespace zq_sdk_core::model::vault {

std::expected<VaultOverview, Error> try_from(
    const zq_model_vault::attributes::VaultAttributes& attributes) {
  if (!attributes.uuid) {
    return std::unexpected(Error::Internal{internal_messages::kVaultUuidMissing});
  }
  if (!attributes.name) {
    return std::unexpected(Error::Internal{internal_messages::kVaultNameMissing});
  }
  return VaultOverview{*attributes.uuid, *attributes.name};
}

}  // namespace zq_sdk_core::model::vault
