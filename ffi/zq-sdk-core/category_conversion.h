#pragma once

#include "ffi/zq-sdk-core/model/item_category.h"
#include "service-records/schema/categories.h"

namespace zq_sdk_core::model::item_category {

// The stored category of a public one: its three-character code, or the
// custom code "unsupported" for Unsupported.
zq_q4_schema::categories::Category stored_category_from(ItemCategory category);

// The public category of a stored one; codes without a public name and every
// custom code give Unsupported.
ItemCategory item_category_from(const zq_q4_schema::categories::Category& category);

}  // namespace zq_sdk_core::model::item_category
