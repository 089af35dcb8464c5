/*
 * Carries an edit into the stored item in an order that lets the old password be compared before
 * it is overwritten. The outcome decides whether the history grows and whether the strength values
 * are taken over. The lists are moved out of the by-value edited item.
 */
#include "zq-item-format/apply_item_updates.h"

#include <optional>
#include <utility>

#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/item_helpers.h"

namespace zq_item_format {
namespace {

// A copy that is wiped when released.
std::optional<zq_opaque_types::OpaqueString> designated_password_of(
    const zq_model_item::Item& item) {
  auto password = zq_model_item::item_password(item);
  if (!password) return std::nullopt;
  return zq_opaque_types::OpaqueString(*password);
}

void take_strength(zq_model_item::ItemOverview& edited, zq_model_item::ItemOverview& stored) {
  stored.set_ps(edited.ps());
  stored.set_pbe(edited.pbe());
  stored.set_pgrng(edited.pgrng());
}

}  // namespace

void apply_item_updates(zq_model_item::Item edited, zq_model_item::Item& stored, std::int64_t now) {
  stored.overview.set_title(edited.overview.title());
  stored.details.mutable_sections() = std::move(edited.details.mutable_sections());
  stored.metadata.updated_at = now;

  // Both passwords must be copied before the login fields and the details' password are replaced
  // below. Read later, the stored item would already hold the edited values and a change could go
  // unnoticed.
  const auto new_password = designated_password_of(edited);
  const auto old_password = designated_password_of(stored);
  if (old_password) {
    // An absent new password also differs, so removing "a" records "a" in the history just as
    // changing it to "b" does. A first password has nothing to record and takes the strength
    // values alone.
    if (new_password != old_password) {
      zq_model_item::add_password_history(stored, old_password->view(), now);
      take_strength(edited.overview, stored.overview);
    }
  } else if (new_password) {
    take_strength(edited.overview, stored.overview);
  }

  stored.details.mutable_login_fields() = std::move(edited.details.mutable_login_fields());
  stored.details.set_password(edited.details.password());
  stored.overview.set_tags(edited.overview.tags());
  stored.overview.mutable_urls() = std::move(edited.overview.mutable_urls());
  stored.overview.set_url(edited.overview.url());
}

}  // namespace zq_item_format
