#pragma once

#include <expected>

#include "foundation/ids/uuid.h"
#include "model/zq-model-item/item.h"
#include "service-records/vault_item.h"
#include "zq-crypto/keychain.h"
#include "zq-item-format/error.h"

namespace zq_item_format {

// The patch record that stores `item` in `vault`: its overview and details
// written as JSON, each encrypted with the vault's key under a fresh nonce,
// and its clear metadata, the file references read with it included. Errors, by the step that
// failed:
//   ItemConversion "conversion from model item to core vault item failed"
//     (no key for the vault, sealing fails),
//   ItemConversion "conversion from core vault item to database blob failed"
//     (sealing the overview fails),
//   ItemConversion "conversion from database blob to item row failed",
//   ItemOverviewDeserialization / ItemDetailsDeserialization (an encrypted
//     half does not read back),
//   TimestampConversion (a time outside the years -9999 to 9999).
std::expected<zq_q4_types::vault::item::ItemPatch, Error> item_patch(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    zq_model_item::Item item);

}  // namespace zq_item_format
