#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/model/item_overview.h"
#include "ffi/zq-sdk-core/model/vault.h"
#include "foundation/ids/uuid.h"
#include "foundation/json/writer.h"
#include "model/zq-model-item/overview.h"
#include "vault-model/attributes.h"
#include "zq-decrypted-item-api/decrypted_item_api.h"

namespace zq_sdk_core::model::item_overview {

// An overview whose category is the public one of the stored code
// `category_code` (codes without a public name give Unsupported).
ItemOverview new_(zq_uuid::Uuid<zq_uuid::Item> id, zq_opaque_types::OpaqueString title,
                  std::string_view category_code, zq_uuid::Uuid<zq_uuid::Vault> vault_id,
                  std::vector<item_website::Website> websites);

// One entry of an item listing from a decrypted stored overview and the
// item's id, category code and vault id as the service listed them. Only the
// title and, for Login and Password items, the websites are taken from the
// overview.
ItemOverview from_stored_overview(const zq_model_item::ItemOverview& overview,
                                  zq_uuid::Uuid<zq_uuid::Item> id, std::string_view category_code,
                                  zq_uuid::Uuid<zq_uuid::Vault> vault_id);

// One entry of an item listing written straight from what the listing
// read of it: the text of write_item_overview(from_stored_overview(..))
// for the overview it was read from, with `vault_id` the listed vault.
void write_listed_overview(zq_json::Writer& writer,
                           const zq_decrypted_item_api::ListedItemOverview& item,
                           std::string_view vault_id);

// About the length of the whole listing's text that `item` belongs to (its
// size fields), for reserving it once: its overview texts plus a fixed
// part per entry, usually a little more than it comes to.
std::size_t listing_text_estimate(const zq_decrypted_item_api::ListedItemOverview& item,
                                  std::size_t vault_id_length);

}  // namespace zq_sdk_core::model::item_overview

namespace zq_sdk_core::model::vault {

// The overview of a vault from its decrypted attributes: their id and name.
// Fails with Internal "the vault uuid is not present" when the id is
// missing, else with "the vault name is not present" when the name is.
std::expected<VaultOverview, Error> try_from(
    const zq_model_vault::attributes::VaultAttributes& attributes);

}  // namespace zq_sdk_core::model::vault
