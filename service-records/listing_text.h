#pragma once

#include <string_view>

#include "foundation/opaque/secret_bytes.h"
#include "service-records/vault_item.h"

namespace zq_q4_client::routes::vault {

// Whether `text` is a listing answer of the common form: one object with
// "contentVersion" and "batchComplete", "deletedItemUuids" null or empty,
// "items" null or an array of item objects with only the known keys, each
// once and all required ones present, whose strings are plain (printable
// ASCII, no escapes), whose numbers are plain integers and whose
// "encOverview" is an object of "cty", "kid", "enc", "iv" and "data".
// VaultItemsOverviewsResponse::deserialize reads any other text (and, if it
// is malformed, refuses it in its own words).
bool is_common_listing(std::string_view text);

// What VaultItemsOverviewsResponse::deserialize reads from an answer of the
// common form (is_common_listing). The records take the answer over: what
// they keep of it is moved to its front, the rest wiped and its pages given
// back where it is mapped.
VaultItemsOverviewsResponse read_common_listing(zq_opaque_types::SecretBytes answer);

}  // namespace zq_q4_client::routes::vault
