#pragma once

#include <expected>
#include <optional>

#include "foundation/json/error.h"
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

}  // namespace base64url

// A required byte field.
namespace expected_base64url {

// A JSON string decoded with from_base64url. Another value fails with the
// reader's type error; a string that does not decode with the error
// "not a base64url string".
std::expected<Bytes, zq_json::Error> deserialize(zq_json::Reader& reader);

}  // namespace expected_base64url

}  // namespace zq_encoding::format
