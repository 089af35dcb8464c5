#include "ffi/zq-sdk-core/item_writes.h"

#include <cstdint>
#include <utility>

#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_merge.h"
#include "ffi/zq-sdk-core/item_validation.h"

namespace zq_sdk_core::items {
namespace {

Error invalid_input(zq_sdk_errors::ValidationErrors errors) {
  return Error::InvalidUserInput{std::move(errors)};
}

// The stored form, checked as the public item it reads back as: the item
// a write answers, ItemsGet gives and an unchanged ItemsPut sends must pass
// validate() (for an update, validate_update() against `shown`, the item as
// it was stored), or the write could never be edited again.
std::expected<zq_model_item::Item, Error> checked_as_stored(
    std::expected<zq_model_item::Item, Error> stored, const model::item::Item& item,
    const model::item::Item* shown) {
  if (!stored) return stored;
  const model::item::Item read_back = model::item::from_internal(*stored, item.vault_id);
  auto valid = shown == nullptr ? model::item::validate(read_back)
                                : model::item::validate_update(read_back, *shown);
  if (!valid) return std::unexpected(invalid_input(std::move(valid.error())));
  return stored;
}

// The refusal of an update whose stored item holds parts that the public
// item cannot express.
zq_sdk_errors::ValidationErrors cannot_update(const model::item::Item& item) {
  return zq_sdk_errors::ValidationErrors::new_with_message(
      "cannot update item ", zq_opaque_types::OpaqueString(item.id.text()),
      ". Editing is not supported for items with files, custom icons, or fields of types "
      "other than 'concealed' or 'text'.");
}

}  // namespace

std::expected<zq_model_item::Item, Error> item_to_create(const model::item::Item& item) {
  if (auto readable = model::item::validate_reads_back(item); !readable) {
    return std::unexpected(invalid_input(std::move(readable.error())));
  }
  return checked_as_stored(model::item::to_internal(item), item, nullptr);
}

std::expected<zq_model_item::Item, Error> item_to_update(const model::item::Item& edited,
                                                         const zq_model_item::Item& stored,
                                                         const model::item::Item& shown) {
  zq_sdk_errors::ValidationErrors problems;
  problems.add_errors_of(model::item::validate_update(edited, shown));
  // An item that cannot be edited, or an edit made on another category or
  // version of it, ends the checks with that message, after the edit's own
  // problems: the checks below would judge it against the wrong item.
  auto refused = [&problems](zq_sdk_errors::ValidationErrors refusal) {
    problems.add_errors(refusal);
    return std::unexpected(invalid_input(std::move(problems)));
  };
  using zq_sdk_errors::ValidationErrors;
  if (model::item::item_has_unsupported_fields(stored)) {
    return refused(cannot_update(edited));
  }
  if (auto unchanged = model::item::validate_item_changes(edited, shown); !unchanged) {
    return refused(std::move(unchanged.error()));
  }
  if (static_cast<std::int64_t>(edited.version) != stored.metadata.version) {
    return refused(ValidationErrors::new_with_message(zq_sdk_errors::FixedText(kItemNotUpToDate)));
  }
  problems.add_errors_of(model::item::validate_update_reads_back(edited, shown));
  auto merged = model::item::merge_into_stored(edited, stored);
  if (!merged) {
    if (const auto* refusals = std::get_if<Error::InvalidUserInput>(&merged.error().variant())) {
      auto copy = refusals->errors;
      problems.add_errors(copy);
    } else if (problems.empty()) {
      return merged;
    }
  }
  if (!problems.empty()) return std::unexpected(invalid_input(std::move(problems)));
  return checked_as_stored(std::move(merged), edited, &shown);
}

}  // namespace zq_sdk_core::items
