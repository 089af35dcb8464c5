#pragma once

#include <expected>
#include <string_view>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/model/item.h"
#include "foundation/ids/uuid.h"
#include "model/zq-model-item/item.h"
#include "sdk-errors/validation.h"

// Conversion between the public item that hosts exchange and the stored item
// that the vault-item layer encrypts. The public item is a narrow view: what
// it cannot express (notes, files, passkeys, icons, history, ...) is left out
// on the way out and absent from the new stored item on the way in.
namespace zq_sdk_core::model::item {

// A new item for `params` with a fresh id and version 0; absent lists become
// empty ones. Fails with Internal "failed to generate item uuid" when the
// random source fails.
std::expected<Item, Error> try_from(ItemCreateParams params);

// The public form of a stored item held in `vault_id`. Username and password
// come first (from the login fields of a Login item, or the details'
// password of a Password item), then every section field in order; websites
// only for Login and Password items. One-time-password fields carry the code
// current now (reads the clock). Never fails.
Item from_internal(const zq_model_item::Item& stored,
                   const zq_uuid::Uuid<zq_uuid::Vault>& vault_id);

// A new stored item built from `item` alone: active, not a favourite,
// created and updated at 0. Fields go into their sections; outside every
// section only "username" (Login) and "password" (Login, Password) are
// allowed, and any other such field fails with Internal "field with no
// designation isn't part of any section". The password gets a strength
// score. A field naming a section the item lacks is not stored; validate()
// refuses such items first.
std::expected<zq_model_item::Item, Error> to_internal(const Item& item);

// The strength values of a new password: "ps" its score clamped to 0..255
// and truncated (none for the empty password, which has no estimate),
// "pbe" 0 and "pgrng" false.
void set_password_strength(zq_model_item::ItemOverview& overview, std::string_view password);

// Fails with "can't update the item's category" when `submitted` changes
// the category of `converted` (the stored item's public form); no other part
// is compared.
std::expected<void, zq_sdk_errors::ValidationErrors> validate_item_changes(const Item& submitted,
                                                                           const Item& converted);

}  // namespace zq_sdk_core::model::item
