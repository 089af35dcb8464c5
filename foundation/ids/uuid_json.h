#pragma once

#include <expected>
#include <string>
#include <utility>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"

namespace zq_uuid {

// Reads an identifier from any JSON string, taking its text unchanged
// (the empty string included); another value is the reader's type error.
template <typename Kind>
std::expected<Uuid<Kind>, zq_json::Error> read_uuid(zq_json::Reader& reader) {
  auto text = zq_json::read_string(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  return Uuid<Kind>(std::move(*text));
}

// Writes the identifier's text as a JSON string.
template <typename Kind>
void write_uuid(zq_json::Writer& writer, const Uuid<Kind>& id) {
  writer.string(id.text());
}

}  // namespace zq_uuid
