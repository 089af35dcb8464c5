/*
 * Translates website entries between the stored item form and the public one, in both directions.
 * The two mode mappings are inverses over the three named values, so a mode survives a round trip,
 * while any other value ends as the default.
 */
#include "ffi/zq-sdk-core/website_conversion.h"

#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"

namespace zq_sdk_core::model::item_website {
namespace {

using zq_model_item::ItemUrlMode;

ItemUrlMode url_mode_from(AutofillBehavior behavior) {
  switch (behavior) {
    case AutofillBehavior::ExactDomain:
      return ItemUrlMode::Host;
    case AutofillBehavior::Never:
      return ItemUrlMode::Never;
    case AutofillBehavior::AnywhereOnWebsite:
      break;
  }
  return ItemUrlMode::Default;
}

}  // namespace

AutofillBehavior autofill_behavior_from(ItemUrlMode mode) {
  switch (mode) {
    case ItemUrlMode::Host:
      return AutofillBehavior::ExactDomain;
    case ItemUrlMode::Never:
      return AutofillBehavior::Never;
    case ItemUrlMode::Default:
      break;
  }
  return AutofillBehavior::AnywhereOnWebsite;
}

Website website_from(const zq_model_item::ItemUrl& url) {
  return Website{zq_opaque_types::OpaqueString(url.url()),
                 zq_opaque_types::OpaqueString(url.label()), autofill_behavior_from(url.mode())};
}

// Builds the URL from three fields only, so reading a stored URL with website_from and writing it
// back through here loses its other JSON keys.
zq_model_item::ItemUrl to_item_url(const Website& website) {
  return zq_model_item::ItemUrl::new_(website.url.view(), website.label.view(),
                                      url_mode_from(website.autofill_behavior));
}

std::vector<Website> get_websites(const zq_model_item::ItemOverview& overview,
                                  const zq_q4_schema::categories::Category& category) {
  std::vector<Website> websites;
  // Checked before the URLs are read, so a list stored under a category that shows no websites is
  // ignored.
  if (!zq_model_item::shows_websites(category.kind())) return websites;
  zq_model_item::ItemUrls urls = zq_model_item::get_item_urls(overview);
  websites.reserve(urls.size());
  for (const zq_model_item::ItemUrl& url : urls) websites.push_back(website_from(url));
  return websites;
}

}  // namespace zq_sdk_core::model::item_website
