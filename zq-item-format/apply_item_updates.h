#pragma once

#include <cstdint>

#include "model/zq-model-item/item.h"

namespace zq_item_format {

// Merges an edited item into the stored one at `now` (Unix seconds). Taken
// from `edited`: the title, the sections, the login fields, the details'
// password, the tags and the websites (the list and the legacy single
// website that stands in for an empty list); the strength values ("ps", "pbe",
// "pgrng") only when the item's password (item_password: the one the public
// item shows) is new or changed. A replaced or removed password is added to
// the history at `now`, and
// `updated_at` becomes `now`. Everything else of `stored` stays as it was.
// The parts taken whole are only safe to take when `edited` carries the
// stored entries they replace (their kept JSON, source indices and the
// parts a public item does not show): `edited` is the stored item with the
// host's edit merged in entry by entry, not an item built from the edit
// alone.
void apply_item_updates(zq_model_item::Item edited, zq_model_item::Item& stored, std::int64_t now);

}  // namespace zq_item_format
