#pragma once

#include <expected>
#include <utility>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "model/zq-model-item/item.h"
#include "zq-crypto/keychain.h"
#include "zq-item-format/core_vault_item.h"
#include "zq-item-format/error.h"

namespace zq_item_format::item {

// The item's overview and details objects. Parts read from the service are
// written back over the objects they were read from, so that they differ
// from those only where the model changed (unknown keys, entries that do not
// read and values the writers would normalise stay as read); parts the
// program made hold the model's keys only, each where it was first written.
std::pair<zq_json::Object, zq_json::Object> serialize_item(const zq_model_item::Item& item);

// The item with its details written and encrypted for `vault`, its overview
// written. Used by CoreVaultItem::new_from_model, which clears the source
// indices first.
std::expected<core_vault_item::CoreVaultItem, ItemFormatError> core_vault_item(
    zq_uuid::Uuid<zq_uuid::Item> item_id, const zq_crypto::keychain::Keychain& keychain,
    const zq_uuid::Uuid<zq_uuid::Vault>& vault, zq_model_item::Item item);

}  // namespace zq_item_format::item
