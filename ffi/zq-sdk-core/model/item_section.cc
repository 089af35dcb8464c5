#include "ffi/zq-sdk-core/model/item_section.h"

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_section {
namespace {

constexpr zq_json::Field kFields[] = {{"id"}, {"title"}};
constexpr zq_json::RecordSpec kSpec{"struct ItemSection", kFields};

}  // namespace

std::expected<ItemSection, zq_json::Error> read_item_section(zq_json::Reader& reader) {
  ItemSection section;
  auto done = zq_json::read_record(
      reader, kSpec, [&](std::size_t field, zq_json::Reader& r) -> zq_json::Status {
        return field == 0 ? zq_json::read_string_into(r, section.id)
                          : zq_json::read_string_into(r, section.title);
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return section;
}

void write_item_section(zq_json::Writer& writer, const ItemSection& section) {
  writer.begin_object();
  writer.key("id");
  writer.string(section.id.view());
  writer.key("title");
  writer.string(section.title.view());
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item_section
