#pragma once

#include <expected>
#include <optional>

#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/zq-encoding/encoding.h"

// Byte fields of JSON records as base64url text.
namespace zq_encoding::format {

// An optional byte field.
namespace base64url {

// Absent: null; present: its unpadded base64url text as a JSON string.
void serialize(zq_json::Writer& writer, const std::optional<Bytes>& bytes);

// Null: absent. A string: its from_base64url decoding, or absent when it
// does not decode (no error). Any other value: the reader's type error.
std::expected<std::optional<Bytes>, zq_json::Error> deserialize(zq_json::Reader& reader);

// The same, decoded into `Out` (a wiping container for secret bytes),
// straight from the reader's text: a long field is never copied first.
template <typename Out>
std::expected<std::optional<Out>, zq_json::Error> deserialize_as(zq_json::Reader& reader) {
  auto is_null = zq_json::read_null_if_next(reader);
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::nullopt;
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  auto bytes = from_base64url<Out>(text->text);
  if (!bytes) return std::nullopt;
  return std::optional<Out>(std::move(*bytes));
}

}  // namespace base64url

// A required byte field.
namespace expected_base64url {

// A JSON string decoded with from_base64url. Another value fails with the
// reader's type error; a string that does not decode with the error
// "not a base64url string".
std::expected<Bytes, zq_json::Error> deserialize(zq_json::Reader& reader);

}  // namespace expected_base64url

}  // namespace zq_encoding::format
