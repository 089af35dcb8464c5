#pragma once

#include <expected>
#include <string>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/item_writes.h"
#include "ffi/zq-sdk-core/model/item.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/async/task.h"
#include "zq-decrypted-item-api/decrypted_item_api.h"

// The item operations of a signed-in client, each from host-given texts to
// its result text. Ids are checked before anything is sent; a failure before
// the store step of create, put or delete stores nothing. Every task borrows
// `api`, which must outlive it.
namespace zq_sdk_core::items {

// The item as a JSON object.
zq_async::Task<std::expected<ResultText, Error>> get(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id, std::string item_id);

// Creates a new item in the vault the parameters name: the created item as a
// JSON object.
zq_async::Task<std::expected<ResultText, Error>> create(
    const zq_decrypted_item_api::DecryptedItemApi& api, model::item::ItemCreateParams params);

// Merges the submitted item into the stored one (merge_into_stored: what
// the public item shows comes from the submitted item, everything else stays
// as stored), when its version is the stored one and its category unchanged:
// the updated item as a JSON object. The stored item is read first, so that
// what it holds passes the checks as it is (validate_update); the checks'
// messages still come before those of the ids and of the read.
zq_async::Task<std::expected<ResultText, Error>> put(
    const zq_decrypted_item_api::DecryptedItemApi& api, model::item::Item item);

// Marks the item as deleted: the empty text.
zq_async::Task<std::expected<ResultText, Error>> delete_(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id, std::string item_id);

// The overviews of the vault's items as a JSON array, in the service's order.
zq_async::Task<std::expected<ResultText, Error>> list_all(
    const zq_decrypted_item_api::DecryptedItemApi& api, std::string vault_id);

}  // namespace zq_sdk_core::items
