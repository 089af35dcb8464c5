#pragma once

#include <expected>

#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/item.h"

namespace zq_sdk_core::model::item {

// The stored item with the host's edited public item merged in, for an
// update. Everything the public item shows comes from `edited`: the title,
// the tags, each section's title, each field's title, type and value, the
// websites of Login and Password items and their password. Everything else
// comes from `stored`: a section, field, login field or website that the
// edit keeps is the stored entry with only those values changed (its kept
// JSON, attributes and form data stay), matched by section id, field id
// (the stored field of its id it most resembles, so that fields sharing an
// id keep their own entries: pair_fields in field_pairing.h), login-field
// designation and website (address, label and mode, then address alone);
// parts the public item does not show (the login fields of a Password item,
// the websites of other categories, notes, history, ...) stay as stored.
// New entries get the form of a new item (to_internal); entries the edit
// leaves out are removed, with their kept JSON. A Login item keeps one
// password: a password field the edit adds to one whose password is kept
// only in the details replaces that one, and a removed password field takes
// the details' copy of it along. An edit that would let a value the item
// holds unshown take a removed one's place (a second username or password,
// a details password, the legacy website a passkey needs) is refused
// (hidden_value_removal.h). When the item's password (item_password)
// changes, the overview's strength values are those of the new password
// (none when it is removed); the history and `updated_at` are the item
// layer's (apply_item_updates). Once the edit changes the websites, the
// legacy single URL goes when the list is empty or the websites were read
// from it.
// A stored field keeps its kind while its public type stays (a gender field
// edited as Text stays a gender field) and its id unless the edit makes it
// a one-time-password field whose id does not read as one.
//
// `edited` should have passed validate_update() and validate_item_changes()
// against `stored`; where it did not, the merge still ends, and its
// refusals join the caller's list. Fails with InvalidUserInput holding every
// refusal of check_login_field_removals and then of check_websites_shown;
// else like to_internal, with Internal "field with no designation isn't
// part of any section" for a field outside every section that is not the
// username or password of its category.
std::expected<zq_model_item::Item, Error> merge_into_stored(const Item& edited,
                                                            const zq_model_item::Item& stored);

}  // namespace zq_sdk_core::model::item
