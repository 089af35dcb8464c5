#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/value.h"
#include "foundation/zq-encoding/encoding.h"

// Small lookups on the item JSON shared by the item readers and writers.
// A value of the wrong JSON type reads as missing.
namespace zq_model_item::json::access {

const zq_json::Object* find_object(const zq_json::Object& object, std::string_view key);
// The string under `key`; the view is valid while the object is unchanged.
std::optional<std::string_view> find_string(const zq_json::Object& object, std::string_view key);
// A copy of the string under `key`, or the empty text; wiping, as every
// text of a decrypted item may be secret.
zq_opaque_types::OpaqueString string_or_empty(const zq_json::Object& object, std::string_view key);
// The same as a view into the object, for texts that must not be copied
// into a plain string (decrypted values).
std::string_view text_or_empty(const zq_json::Object& object, std::string_view key);
// A JSON integer that fits a signed 64-bit number (no fraction, no exponent).
std::optional<std::int64_t> find_i64(const zq_json::Object& object, std::string_view key);
// A non-negative JSON integer that fits an unsigned 64-bit number.
std::optional<std::uint64_t> find_u64(const zq_json::Object& object, std::string_view key);

// The object under `key`; a missing key or a value of another type is first
// replaced by an empty object. The reference is valid until `parent`
// changes.
zq_json::Object& child_object(zq_json::Object& parent, std::string_view key);

// Bytes from base64url text or, failing that, standard base64 text
// (trailing "=" ignored by both); nothing when neither decodes. Wiping bytes
// unless the caller asks for plain ones (data that is not secret).
template <typename Out = zq_opaque_types::SecretBytes>
std::optional<Out> decode_item_bytes(std::string_view text) {
  if (auto bytes = zq_encoding::from_base64url<Out>(text)) return std::move(*bytes);
  if (auto bytes = zq_encoding::from_base64<Out>(text)) return std::move(*bytes);
  return std::nullopt;
}

// decode_item_bytes of the string under `key`; nothing when the key is
// missing, not a string or does not decode.
template <typename Out = zq_opaque_types::SecretBytes>
std::optional<Out> find_item_bytes(const zq_json::Object& object, std::string_view key) {
  const std::optional<std::string_view> text = find_string(object, key);
  if (!text) return std::nullopt;
  return decode_item_bytes<Out>(*text);
}

}  // namespace zq_model_item::json::access
