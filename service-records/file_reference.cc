#include "service-records/file_reference.h"

#include <cstddef>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::vault::item {
namespace {

constexpr zq_json::Field kFileReferenceFields[] = {{"fileId"}, {"signature"}};
constexpr zq_json::RecordSpec kFileReferenceRecord{"struct FileReference", kFileReferenceFields};

}  // namespace

std::expected<FileReference, zq_json::Error> FileReference::deserialize(zq_json::Reader& reader) {
  FileReference out;
  auto done = zq_json::read_record(
      reader, kFileReferenceRecord, [&](std::size_t field, zq_json::Reader& r) -> zq_json::Status {
        if (field == 0) {
          return record_fields::assign(r, out.file_id, zq_uuid::read_uuid<zq_uuid::File>);
        }
        return zq_json::read_string_into(r, out.signature);
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::vault::item
