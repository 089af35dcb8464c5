#pragma once

#include <optional>
#include <string_view>

#include "service-records/vault_item.h"

namespace zq_q4_client::routes::vault {

// A listing answer of the common form read straight from its text: one
// object with "contentVersion" and "batchComplete", "deletedItemUuids"
// null or empty, "items" null or an array of item objects with only the
// known keys, each once and all required ones present, whose strings are
// plain (printable ASCII, no escapes), whose numbers are plain integers
// and whose "encOverview" is an object of "cty", "kid", "enc", "iv" and
// "data". Gives what VaultItemsOverviewsResponse::deserialize reads from
// such a text; nothing for any other text, which that reader must read
// (and, if it is malformed, refuse in its own words).
std::optional<VaultItemsOverviewsResponse> read_common_listing(std::string_view text);

}  // namespace zq_q4_client::routes::vault
