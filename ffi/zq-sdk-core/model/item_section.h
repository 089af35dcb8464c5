#pragma once

#include <expected>
#include <string>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core::model::item_section {

// A section of an item; its id and title are decrypted item text, held in
// wiping strings.
struct ItemSection {
  zq_opaque_types::OpaqueString id;     // "id"
  zq_opaque_types::OpaqueString title;  // "title"

  bool operator==(const ItemSection&) const = default;
};

// An object with "id" and "title" (both required strings), or the array
// [id, title].
std::expected<ItemSection, zq_json::Error> read_item_section(zq_json::Reader& reader);
void write_item_section(zq_json::Writer& writer, const ItemSection& section);

}  // namespace zq_sdk_core::model::item_section
