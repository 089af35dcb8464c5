/*
 * Builds a FileReference from JSON: read_record matches keys against kFileReferenceRecord, the
 * compile-time table made from the enum and its switch, and hands a matched key to a lambda that
 * reads the value into the result.
 */
#include "service-records/file_reference.h"

#include <cstddef>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::vault::item {
namespace {

enum class FileReferenceKey : std::uint8_t { kFileId, kSignature };
// Has to name the enumerator declared last, so it moves with a key appended to the enum.
constexpr FileReferenceKey last_value(FileReferenceKey) { return FileReferenceKey::kSignature; }
constexpr zq_json::Field file_reference_field(FileReferenceKey key) {
  switch (key) {
    case FileReferenceKey::kFileId:
      return {"fileId"};
    case FileReferenceKey::kSignature:
      return {"signature"};
  }
  return {};
}
constexpr auto kFileReferenceRecord =
    zq_json::record_spec<file_reference_field>("struct FileReference");

}  // namespace

std::expected<FileReference, zq_json::Error> FileReference::deserialize(zq_json::Reader& reader) {
  FileReference out;
  auto done = zq_json::read_record(
      reader, kFileReferenceRecord,
      [&](FileReferenceKey field, zq_json::Reader& r) -> zq_json::Status {
        switch (field) {
          case FileReferenceKey::kFileId:
            return record_fields::assign(r, out.file_id, zq_uuid::read_uuid<zq_uuid::File>);
          case FileReferenceKey::kSignature:
            return zq_json::read_string_into(r, out.signature);
        }
        return {};
      });
  // A failure drops out with whatever was already read, so no half-filled reference is returned.
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::vault::item
