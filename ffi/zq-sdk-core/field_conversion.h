#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ffi/zq-sdk-core/model/item_field.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/section.h"

namespace zq_sdk_core::model::item_field {

// The public type of a stored value kind: Concealed, CreditCardType, Phone,
// Totp and Url keep their names, String and Gender are Text; every other kind
// has none.
std::optional<ItemFieldType> public_field_type(zq_model_item::SectionFieldValue::Kind kind);

// A field of type Unsupported named `id` and `title`, with no section, an
// empty value and no details.
ItemField new_unsupported(zq_opaque_types::OpaqueString id, zq_opaque_types::OpaqueString title);

// The "password" field (id and title "password", Concealed) holding
// `password`.
ItemField from_password_string(zq_opaque_types::OpaqueString password);

// A login field designated exactly "username" gives the Text field
// "username", one designated exactly "password" the password field; any
// other gives an Unsupported field named by the login field's id and name.
ItemField from_login_field(const zq_model_item::LoginField& login_field);

// A stored section field of a kind with a public type: the field in section
// `section_id` with the value's text. A one-time-password field also carries
// the current code, or the reason it could not be made, in its details
// (reads the clock). Any other kind gives new_unsupported with its id and
// title, outside every section.
ItemField from_internal_section_field(const zq_model_item::SectionField& field,
                                      std::string_view section_id);

// New stored login fields with the public field's value, id, name and
// designation "username" (type "T"), respectively "password" (type "P").
zq_model_item::LoginField to_username_login_field(const ItemField& field);
zq_model_item::LoginField to_password_login_field(const ItemField& field);

// The stored id of a public field: a Totp field whose id would not read
// back as one-time-password (it does not begin with "TOTP") gets the prefix
// "TOTP_"; every other id stays as it is, so a stored one-time-password
// field keeps its id through an update.
zq_opaque_types::OpaqueString stored_field_id(const ItemField& field);

// The public value in the stored kind of its type (Text as String,
// Unsupported as Unknown without a value).
zq_model_item::SectionFieldValue stored_value(const ItemField& field);

// A new stored section field with stored_field_id and stored_value.
zq_model_item::SectionField to_internal_section_field(const ItemField& field);

}  // namespace zq_sdk_core::model::item_field
