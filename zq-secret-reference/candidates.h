#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/opaque/opaque_string.h"
#include "model/zq-model-item/item.h"
#include "zq-secret-reference/error.h"
#include "zq-secret-reference/fields.h"

// Choosing the one field of an item that a reference names, and reading
// its one-time code. Plain functions: no I/O.
namespace zq_secret_reference {

// The fields a reference's field segment may name. Without a section: every
// section field (sections and their fields in stored order), then every
// login field, then the password and the notes when the details hold them.
// With a section: the fields of the one section whose id or title equals
// `section` ignoring case, and nothing else; none or several such sections
// fail with NoSectionMatched or MultipleSectionsMatched.
std::expected<std::vector<fields::ItemField>, Error> candidate_fields(
    const std::optional<std::string>& section, const zq_model_item::Item& item);

// The one candidate that `field` names ignoring case: FieldNotFound when
// none does, MultipleFieldsMatched when more than one does.
std::expected<fields::ItemField, Error> find_field(std::vector<fields::ItemField> candidates,
                                                   std::string_view field);

// The current one-time code of a one-time-password section field, at Unix
// time `now_seconds`. Any other field fails with
// TotpAttributeOnNonTotpField; a definition that gives no code with
// TotpGeneration.
std::expected<zq_opaque_types::OpaqueString, Error> compute_field_attribute(
    const fields::ItemField& field, std::uint64_t now_seconds);

// The same at the current wall-clock time.
std::expected<zq_opaque_types::OpaqueString, Error> compute_field_attribute(
    const fields::ItemField& field);

}  // namespace zq_secret_reference
