#pragma once

#include <optional>

#include "foundation/opaque/secret_bytes.h"
#include "service-records/vault_item.h"

namespace zq_q4_client::routes::vault {

// A listing answer of the common form (the words of
// foundation/json/plain_cursor.h) read straight from its text: one object
// with "contentVersion" and "batchComplete", "deletedItemUuids" null or
// empty, "items" null or an array of item objects with only the known
// keys, each once and all required ones present, whose strings are plain,
// whose numbers are plain integers and whose "encOverview" is an object of
// "cty", "kid", "enc", "iv" and "data". Gives what VaultItemsOverviewsResponse::deserialize reads
// from it, the records taking the answer over (what they keep of it moved to its front, the rest
// wiped and its pages given back where it is mapped). Gives nothing for any other answer, which it
// leaves as it is: that reader reads it (and, if it is malformed, refuses it in its own words).
std::optional<VaultItemsOverviewsResponse> read_common_listing(
    zq_opaque_types::SecretBytes& answer);

}  // namespace zq_q4_client::routes::vault
