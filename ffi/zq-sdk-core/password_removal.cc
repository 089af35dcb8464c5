/*
 * Decides whether an edit would take away a stored Login's shown password, and refuses it when
 * another, unshown password would be left. check_password_removal first asks
 * removes_shown_password, and only then compares the shown field with the rest of the stored item.
 */
#include "ffi/zq-sdk-core/password_removal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "ffi/zq-sdk-core/login_field_ids.h"
#include "model/zq-model-item/item_helpers.h"

namespace zq_sdk_core::model::item {
namespace {

// A field with the password's id inside a section does not count, so moving the password into a
// section is a removal.
bool has_password_outside_sections(const Item& edited) {
  return std::ranges::any_of(edited.fields, [](const item_field::ItemField& field) {
    return !field.section_id && field.id == kPassword;
  });
}

// A password the stored item holds besides `shown`, its shown password
// field, that would outlive the field's removal.
bool holds_unshown_password(const zq_model_item::Item& stored,
                            const zq_model_item::LoginField& shown) {
  const auto& login_fields = stored.details.login_fields();
  const bool later_password_field =
      std::ranges::any_of(login_fields, [&](const zq_model_item::LoginField& field) {
        // Compared by address, so `shown` must refer into the stored item's own list; a second
        // field with an equal value still counts.
        return &field != &shown && field.designation() == kPassword;
      });
  const std::optional<std::string_view> details_password = stored.details.password();
  // If "a" is shown, a details password "b" blocks the removal, while "a" or an empty one does
  // not.
  return later_password_field ||
         (details_password && !details_password->empty() && *details_password != shown.value());
}

}  // namespace

bool removes_shown_password(const Item& edited, const zq_model_item::Item& stored) {
  return zq_model_item::password_login_field(stored) != nullptr &&
         !has_password_outside_sections(edited);
}

std::expected<void, zq_sdk_errors::ValidationErrors> check_password_removal(
    const Item& edited, const zq_model_item::Item& stored) {
  if (!removes_shown_password(edited, stored)) return {};
  // The dereference relies on the check above, which lets only an item with a shown password get
  // here.
  if (!holds_unshown_password(stored, *zq_model_item::password_login_field(stored))) return {};
  return std::unexpected(zq_sdk_errors::ValidationErrors::new_with_message(
      "cannot remove the password of item " + stored.metadata.uuid.text() +
      ": the item holds another password that it does not show, which would take the removed "
      "one's place. Change the password instead of removing it."));
}

}  // namespace zq_sdk_core::model::item
