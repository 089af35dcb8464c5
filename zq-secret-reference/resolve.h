#pragma once

#include <expected>
#include <string>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/item.h"
#include "zq-secret-reference/error.h"
#include "zq-secret-reference/item_source.h"
#include "zq-secret-reference/secret_reference.h"

// Resolving a secret reference against the vaults an ItemSource reads.
// Vault, item, section and field may each be named by identifier or by a
// title compared ignoring case, and exactly one must match at every level.
// Nothing is kept between calls. `source` must outlive the returned task.
//
// A lookup that the service gave no answer about (ItemSourceError::Kind::
// ServiceFailure: unreachable, no answer in time, not sent, a server error)
// ends the resolution
// with ItemRetrieval carrying it: an outage never reads as a reference that
// matches nothing.
namespace zq_secret_reference {

// The current value of the field that `reference_text` names, or its
// current one-time code when the reference asks for it.
zq_async::Task<std::expected<zq_opaque_types::OpaqueString, Error>> resolve(
    std::string reference_text, ItemSource& source);

// The item a parsed reference names. A vault segment in identifier form is
// tried as an identifier first; when that lookup fails (other than
// unanswered) the segment is taken as a title, which must equal the name of
// exactly one vault. Where no
// vault has that name but the vault of that identifier answered (the item
// was not found there, or not read), its failure is the one reported.
zq_async::Task<std::expected<zq_model_item::Item, Error>> get_item(SecretReference reference,
                                                                   ItemSource& source);

// The item that `item_text` names in `vault`. Text in identifier form is
// fetched by id first; an item that exists but is not active ends the
// search with ItemRetrieval, as does an unanswered lookup; any other
// failure falls back to the title search.
zq_async::Task<std::expected<zq_model_item::Item, Error>> get_item_with_vault_id(
    zq_uuid::Uuid<zq_uuid::Vault> vault, std::string item_text, ItemSource& source);

// The id of the one item overview of `vault` whose title equals
// `item_text` ignoring case: NoItemMatched or MultipleItemsMatched
// otherwise. Overviews are taken whatever their item's state.
zq_async::Task<std::expected<zq_uuid::Uuid<zq_uuid::Item>, Error>> get_item_uuid_from_name(
    zq_uuid::Uuid<zq_uuid::Vault> vault, std::string item_text, ItemSource& source);

}  // namespace zq_secret_reference
