/*
 * Decides whether an edit that drops a username, a password or websites would uncover another
 * value the stored item holds, and reports such an edit as validation errors. The login check
 * starts from what the edit lacks, finds the field the stored item shows for that role, and then
 * looks for a second value behind it. The website check works from the result instead, comparing
 * what the merged item would show with what the edit asks for.
 */
#include "ffi/zq-sdk-core/hidden_value_removal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "ffi/zq-sdk-core/website_conversion.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"

namespace zq_sdk_core::model::item {
namespace {

using zq_model_item::kPassword;
using zq_model_item::kUsername;

// Only the id and the missing section id count. A field whose value was emptied is still kept,
// while one moved into a section counts as removed.
bool has_field_outside_sections(const Item& edited, std::string_view id) {
  return std::ranges::any_of(edited.fields, [&](const item_field::ItemField& field) {
    return !field.section_id && field.id == id;
  });
}

// The login field the stored item shows as its `designation`
// (zq_model_item::shown_login_field), when `edited` removes it; nullptr
// otherwise.
const zq_model_item::LoginField* removed_login_field(const Item& edited,
                                                     const zq_model_item::Item& stored,
                                                     std::string_view designation) {
  if (has_field_outside_sections(edited, designation)) return nullptr;
  return zq_model_item::shown_login_field(stored, designation);
}

// A login field of `designation` other than `shown`, which the item shows.
bool has_hidden_login_field(const zq_model_item::Item& stored,
                            const zq_model_item::LoginField& shown, std::string_view designation) {
  return std::ranges::any_of(stored.details.login_fields(),
                             [&](const zq_model_item::LoginField& field) {
                               // Compares addresses, so `shown` must be the element of the stored
                               // list itself and not a copy. A second field of the role counts
                               // even when its value is the same.
                               return &field != &shown && field.designation() == designation;
                             });
}

// A password the stored item holds besides `shown`, its shown password
// field, that would outlive the field's removal.
bool holds_hidden_password(const zq_model_item::Item& stored,
                           const zq_model_item::LoginField& shown) {
  // Unlike a second login field, a details password equal to the shown one does not count. With
  // "x" shown, details of "x" or "" pass, and "y" is held to be hidden.
  const std::optional<std::string_view> details_password = stored.details.password();
  return has_hidden_login_field(stored, shown, kPassword) ||
         (details_password && !details_password->empty() && *details_password != shown.value());
}

// Refuses the removal of the item's `what` (its username or password).
void add_refusal(zq_sdk_errors::ValidationErrors& errors, const zq_model_item::Item& stored,
                 zq_sdk_errors::FixedText what) {
  errors.add_error("cannot remove the ", what, " of item ",
                   zq_opaque_types::OpaqueString(stored.metadata.uuid.text()),
                   ": the item holds another ", what,
                   " that it does not show, which would take the removed one's place. Change the ",
                   what, " instead of removing it.");
}

}  // namespace

bool removes_shown_password(const Item& edited, const zq_model_item::Item& stored) {
  return removed_login_field(edited, stored, kPassword) != nullptr;
}

std::expected<void, zq_sdk_errors::ValidationErrors> check_login_field_removals(
    const Item& edited, const zq_model_item::Item& stored) {
  // Both roles are checked before returning, so an edit that drops username and password can be
  // refused for both at once.
  zq_sdk_errors::ValidationErrors errors;
  if (const auto* username = removed_login_field(edited, stored, kUsername);
      username != nullptr && has_hidden_login_field(stored, *username, kUsername)) {
    add_refusal(errors, stored, kUsername);
  }
  if (const auto* password = removed_login_field(edited, stored, kPassword);
      password != nullptr && holds_hidden_password(stored, *password)) {
    add_refusal(errors, stored, kPassword);
  }
  return zq_sdk_errors::to_result(std::move(errors));
}

std::expected<void, zq_sdk_errors::ValidationErrors> check_websites_shown(
    const Item& edited, const zq_model_item::Item& merged) {
  // The comparison makes sense only after the merge: with the item as it stood before, an ordinary
  // change of websites would differ too and be refused. Categories that show no websites pass
  // without it.
  if (!zq_model_item::shows_websites(merged.metadata.category.kind()) ||
      item_website::get_websites(merged.overview, merged.metadata.category) == edited.websites) {
    return {};
  }
  return std::unexpected(zq_sdk_errors::ValidationErrors::new_with_message(
      "cannot remove the websites of item ",
      zq_opaque_types::OpaqueString(merged.metadata.uuid.text()),
      ": the item holds another website that it does not show (the address its passkey belongs "
      "to), which would take the removed ones' place. Change the websites instead of removing "
      "them all."));
}

}  // namespace zq_sdk_core::model::item
