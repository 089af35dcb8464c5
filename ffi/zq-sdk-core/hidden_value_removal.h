#pragma once

#include <expected>

#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/item.h"
#include "sdk-errors/validation.h"

// A stored item may hold values its public item does not show because an
// earlier one of the same role stands for them: a Login item shows its
// first username and first password login field (a later one, from a form
// that asked twice, stays hidden), a password kept in its details behind a
// password login field, and a legacy single website behind its website
// list. Removing the shown value would bring the hidden one into view, in
// the public item and in secret references, as if the host had put it
// there. Such removals are refused before anything is sent; the host can
// change the value instead.
namespace zq_sdk_core::model::item {

// Refuses each removal by `edited` of the username or password that the
// stored Login item shows while the item holds another one it does not
// show: for the username any later login field designated "username"; for
// the password any later login field designated "password", or a details
// password that is not empty and not the shown one. A details password
// that is empty or the shown one goes with the field (merge_into_stored).
// Anything else passes: other categories, and edits that keep or change
// the values.
std::expected<void, zq_sdk_errors::ValidationErrors> check_login_field_removals(
    const Item& edited, const zq_model_item::Item& stored);

// Whether `edited` removes the password that the stored Login item shows.
bool removes_shown_password(const Item& edited, const zq_model_item::Item& stored);

// Refuses a website edit after which `merged` (the stored item with the
// edit merged in) would show other websites than `edited` has: the legacy
// single website, which an overview's passkey of the legacy form needs and
// which must therefore stay, comes into view once the website list is
// empty.
std::expected<void, zq_sdk_errors::ValidationErrors> check_websites_shown(
    const Item& edited, const zq_model_item::Item& merged);

}  // namespace zq_sdk_core::model::item
