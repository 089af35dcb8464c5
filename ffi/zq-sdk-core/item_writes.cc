#include "ffi/zq-sdk-core/item_writes.h"

#include <cstdint>
#include <utility>

#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_merge.h"
#include "ffi/zq-sdk-core/item_validation.h"

namespace zq_sdk_core::items {
namespace {

Error invalid_input(std::string message) {
  return Error::InvalidUserInput{
      zq_sdk_errors::ValidationErrors::new_with_message(std::move(message))};
}

Error invalid_input(zq_sdk_errors::ValidationErrors errors) {
  return Error::InvalidUserInput{std::move(errors)};
}

}  // namespace

std::string cannot_update_message(const model::item::Item& item) {
  return "cannot update item " + item.id.text() +
         ". Editing is not supported for items with files, custom icons, or fields of types "
         "other than 'concealed' or 'text'.";
}

std::expected<zq_model_item::Item, Error> item_to_create(const model::item::Item& item) {
  if (auto readable = model::item::validate_reads_back(item); !readable) {
    return std::unexpected(invalid_input(std::move(readable.error())));
  }
  return model::item::to_internal(item);
}

std::expected<zq_model_item::Item, Error> item_to_update(const model::item::Item& edited,
                                                         const zq_model_item::Item& stored,
                                                         const model::item::Item& shown) {
  if (model::item::item_has_unsupported_fields(stored)) {
    return std::unexpected(invalid_input(cannot_update_message(edited)));
  }
  if (auto unchanged = model::item::validate_item_changes(edited, shown); !unchanged) {
    return std::unexpected(invalid_input(std::move(unchanged.error())));
  }
  if (static_cast<std::int64_t>(edited.version) != stored.metadata.version) {
    return std::unexpected(invalid_input(std::string(kItemNotUpToDate)));
  }
  if (auto readable = model::item::validate_reads_back(edited); !readable) {
    return std::unexpected(invalid_input(std::move(readable.error())));
  }
  return model::item::merge_into_stored(edited, stored);
}

}  // namespace zq_sdk_core::items
