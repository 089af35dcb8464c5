#pragma once

#include <expected>

#include "foundation/ids/uuid.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/item.h"
#include "model/zq-model-item/overview.h"
#include "service-records/vault_item.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/keychain.h"
#include "zq-item-format/error.h"

// Reading encrypted item halves back into the stored item model.
namespace zq_item_format {

// Opens `enc_overview` with the key of `vault` (ItemOverviewDecryption) and
// reads it as one JSON object (ItemOverviewDeserialization otherwise).
// `item_id` names the item in log records.
std::expected<zq_model_item::ItemOverview, Error> decrypt_overview(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_uuid::Uuid<zq_uuid::Item>& item_id, const zq_crypto::jwe_b::JweB& enc_overview);

// Opens `enc_details` with the key of `vault` (ItemDetailsDecryption) and
// reads it as one JSON object (ItemDetailsDeserialization otherwise).
std::expected<zq_model_item::ItemDetails, Error> decrypt_details(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_crypto::jwe_b::JweB& enc_details);

// The stored item of a single-item record: details first, then the
// overview, then the metadata (category from the template id, times in
// whole Unix seconds, favourite when the index is not 0, the file
// references as the record holds them). The state is
// always Active: the caller refuses records that are not active before
// decrypting them.
std::expected<zq_model_item::Item, Error> decrypt_item(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details>& record);

}  // namespace zq_item_format
