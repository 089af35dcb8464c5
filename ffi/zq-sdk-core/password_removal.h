#pragma once

#include <expected>

#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/item.h"
#include "sdk-errors/validation.h"

namespace zq_sdk_core::model::item {

// Whether `edited` may remove the password that the stored Login item shows
// (its first login field designated "password"). Once that field goes, the
// item's password would be whatever it holds unshown: a later login field
// designated "password", or the details' password. The removal is refused
// when such a password is there and would be lost or take the removed one's
// place: any later password login field, or a details password that is not
// empty and not the shown one. A details password that is empty or the
// shown one goes with the field (merge_into_stored). Anything else passes:
// other categories, and edits that keep or change the password.
std::expected<void, zq_sdk_errors::ValidationErrors> check_password_removal(
    const Item& edited, const zq_model_item::Item& stored);

// Whether `edited` removes the password that the stored Login item shows.
bool removes_shown_password(const Item& edited, const zq_model_item::Item& stored);

}  // namespace zq_sdk_core::model::item
