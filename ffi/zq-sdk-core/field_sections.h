#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ffi/zq-sdk-core/model/item.h"

// Which section of a public item each field belongs to, found once for
// the whole item (by a table of the section ids, not a search a field).
namespace zq_sdk_core::model::item {

// For each field of `item`, the index in `item.sections` of the first
// section whose id is the field's sectionId; none for a field without a
// sectionId or whose sectionId no section has.
std::vector<std::optional<std::size_t>> section_of_each_field(const Item& item);

// For each section of `item`, the indices of its fields (those that
// section_of_each_field gives it), in the item's order.
std::vector<std::vector<std::size_t>> fields_of_each_section(
    const Item& item, const std::vector<std::optional<std::size_t>>& section_of_field);

}  // namespace zq_sdk_core::model::item
