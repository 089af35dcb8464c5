#pragma once

#include <vector>

#include "ffi/zq-sdk-core/model/item_website.h"
#include "model/zq-model-item/overview.h"
#include "service-records/schema/categories.h"

namespace zq_sdk_core::model::item_website {

// The public autofill behaviour of a stored URL mode ("host" is ExactDomain,
// "never" Never, the default AnywhereOnWebsite).
AutofillBehavior autofill_behavior_from(zq_model_item::ItemUrlMode mode);

// The public form of a stored URL: its text, label and mode ("host" is
// ExactDomain, "never" Never, the default AnywhereOnWebsite). The URL's other
// JSON keys are dropped.
Website website_from(const zq_model_item::ItemUrl& url);

// A new stored URL for `website`, without any kept JSON keys.
zq_model_item::ItemUrl to_item_url(const Website& website);

// The websites of a stored overview: for a category that shows websites
// (zq_model_item::shows_websites) its URL list, or when that is empty one
// website from the legacy single URL if that is not empty; for every other
// category none.
std::vector<Website> get_websites(const zq_model_item::ItemOverview& overview,
                                  const zq_q4_schema::categories::Category& category);

}  // namespace zq_sdk_core::model::item_website
