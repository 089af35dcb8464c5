#pragma once

#include <expected>
#include <string_view>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/item.h"

// The steps of ItemsCreate and ItemsPut between the host's item and what is
// sent: every check, then the stored form. Nothing here sends or reads the
// clock; a refusal means nothing may be sent.
namespace zq_sdk_core::items {

// The message of an update whose version is not the stored one.
inline constexpr std::string_view kItemNotUpToDate =
    "The submitted item is not up to date. Refetch the item and retry the request.";

// The stored form of a new item (to_internal), whose every field must read
// back as the kind it is stored with (validate_reads_back) and which must
// read back as a public item that passes validate() (tags as stored, field
// ids beside the ones the category shows). `item` must have passed
// validate().
std::expected<zq_model_item::Item, Error> item_to_create(const model::item::Item& item);

// The stored item with the host's edit merged in, ready for the item
// layer's update (apply_item_updates). `shown` is the stored item as the
// public item shows it (from_internal). The edit must pass
// validate_update() against `shown`; the stored item must be editable
// through the public item, the category and version unchanged; the merged
// fields must read back as they are stored; the merge must not bring a
// hidden value into view (merge_into_stored); and the merged item must read
// back as a public item that passes validate_update() against `shown`.
// Every problem is reported in one InvalidUserInput, in that order, except
// that an item that cannot be edited, a changed category or a stale version
// ends the checks (after the problems of validate_update()), and the
// read-back check runs only on an edit without other problems.
std::expected<zq_model_item::Item, Error> item_to_update(const model::item::Item& edited,
                                                         const zq_model_item::Item& stored,
                                                         const model::item::Item& shown);

}  // namespace zq_sdk_core::items
