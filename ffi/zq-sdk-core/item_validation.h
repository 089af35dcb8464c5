#pragma once

#include <expected>
#include <string_view>

#include "ffi/zq-sdk-core/model/item.h"
#include "model/zq-model-item/item.h"
#include "sdk-errors/validation.h"

namespace zq_sdk_core::model::item {

// True when every character of `text` is alphanumeric in the Unicode sense
// (Alphabetic, or a number), Unicode white space, '-', '.' or '_'. The empty
// text passes.
bool is_valid_field_and_section_uuid(std::string_view text);

// Checks an item that a host submits before it is converted and stored.
// Runs every check and returns all problems in the order found; the vault
// id is only checked for being empty (its form is parse_uuid's concern).
// Messages quote ids and titles verbatim. Tags are compared as they are
// stored (each backslash written as "/"). Last, ids are checked as they
// will be stored: a one-time-password field whose stored id (with the
// "TOTP_" prefix) another field also has is refused.
std::expected<void, zq_sdk_errors::ValidationErrors> validate(const Item& item);

// validate() for an update of the item that `shown` is (the stored item's
// public form, from_internal): what the item holds as stored passes as it
// is, since another client may have stored what the host could not add
// (a tag with an accent, a field id with a slash, a category without a
// public name); what the host adds or changes is checked as validate()
// checks it. So a tag or field or section id that `shown` has passes the
// rules on its text, a tag or field id is a duplicate only when the item
// holds it more often than `shown` does, and the category Unsupported
// passes when `shown` has it (an update cannot change it). Sections
// sharing an id are refused all the same: a field cannot say which of them
// it belongs to.
std::expected<void, zq_sdk_errors::ValidationErrors> validate_update(const Item& edited,
                                                                     const Item& shown);

// Checks the stored form of an item's section fields before anything is
// sent: each must read back as the kind it is stored with. The reader tells some kinds apart by
// id alone (a concealed field whose id begins "TOTP" reads as a one-time
// password, a text field whose id begins "ccnum" as a card number), so a
// field under such an id would come back as another type, or as one the
// public item cannot edit. Each such field is named in the messages.
std::expected<void, zq_sdk_errors::ValidationErrors> validate_reads_back(const Item& item);
// The same for an update of the item that `shown` is: a field whose id and
// type `shown` has keeps its stored kind (merge_into_stored) and passes.
std::expected<void, zq_sdk_errors::ValidationErrors> validate_update_reads_back(const Item& edited,
                                                                                const Item& shown);

// True when the stored item holds something the public item cannot express
// and that an update must therefore not touch: a section field of a kind
// without a public type, a passkey, a document, an HTML form, notes, kept
// entries of the sections that failed to load, a file reference, or a login
// field that is neither the username nor the password. (Entries of a
// section's fields that failed to load are kept by the update with their
// section.)
bool item_has_unsupported_fields(const zq_model_item::Item& stored);

}  // namespace zq_sdk_core::model::item
