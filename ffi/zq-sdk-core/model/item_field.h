#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core::model::item_field {

// The kind of a field's value. Unsupported stands for every kind without a
// public name; the reader gives it for any unknown name. It is the last
// value, declared once by last_value below; add new kinds before it.
enum class ItemFieldType {
  Text,
  Concealed,
  CreditCardType,
  Phone,
  Url,
  Totp,
  Unsupported,
};
constexpr ItemFieldType last_value(ItemFieldType) { return ItemFieldType::Unsupported; }

std::string_view name(ItemFieldType type);

// The one-time code of a one-time-password field, or why there is none.
// The code is a credential while it is current: it is held in a wiping
// string, like a field's value.
struct OtpFieldDetails {
  std::optional<zq_opaque_types::OpaqueString> code;  // "code"
  std::optional<std::string> error_message;           // "errorMessage"

  bool operator==(const OtpFieldDetails&) const = default;
};

// Extra data of a field, written with the tag "Otp" under "type" and the
// details under "content". Its one variant is OtpFieldDetails.
using ItemFieldDetails = std::variant<OtpFieldDetails>;

// A field of the public item. Its value may be a secret (a password, a
// concealed value, a one-time-password definition with its seed), so it is
// held in a wiping string, as are its title and ids, decrypted item text
// too (and ids a host may choose freely).
struct ItemField {
  zq_opaque_types::OpaqueString id;                         // "id"
  zq_opaque_types::OpaqueString title;                      // "title"
  std::optional<zq_opaque_types::OpaqueString> section_id;  // "sectionId"
  ItemFieldType field_type{};                               // "fieldType"
  zq_opaque_types::OpaqueString value;                      // "value"
  std::optional<ItemFieldDetails> details;                  // "details"

  bool operator==(const ItemField&) const = default;
};

// Readers: an object, or an array of the values in declared order whose
// optional values may be cut off its end. Absent and null optionals read as
// none; a key given twice fails; the first missing required key fails.
std::expected<ItemField, zq_json::Error> read_item_field(zq_json::Reader& reader);
// A string (or a one-key object with a null value); unknown names give
// Unsupported.
std::expected<ItemFieldType, zq_json::Error> read_item_field_type(zq_json::Reader& reader);
// {"type": "Otp", "content": {...}} in either member order, or ["Otp", {...}].
std::expected<ItemFieldDetails, zq_json::Error> read_item_field_details(zq_json::Reader& reader);
std::expected<OtpFieldDetails, zq_json::Error> read_otp_field_details(zq_json::Reader& reader);

// Writers: every member in declared order, none as null.
void write_item_field(zq_json::Writer& writer, const ItemField& field);
void write_item_field_type(zq_json::Writer& writer, ItemFieldType type);
void write_item_field_details(zq_json::Writer& writer, const ItemFieldDetails& details);
void write_otp_field_details(zq_json::Writer& writer, const OtpFieldDetails& details);

}  // namespace zq_sdk_core::model::item_field
