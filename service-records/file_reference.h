#pragma once

#include <expected>
#include <string>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_types::vault::item {

// A file that an item record refers to: kept by the service beside the
// item, read with the item and sent back with every patch of it.
struct FileReference {
  zq_uuid::Uuid<zq_uuid::File> file_id;
  std::string signature;

  friend bool operator==(const FileReference&, const FileReference&) = default;

  // Object or array form {"fileId", "signature"}, both strings and both
  // required; other keys are skipped.
  static std::expected<FileReference, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::vault::item
