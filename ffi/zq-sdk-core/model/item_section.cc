/*
 * Reads and writes a section of an item as JSON. Reading follows kSpec, built from section_field,
 * and read_record calls the lambda with the key whose value comes next. Writing spells the same
 * two keys out by hand, so a renamed key must be changed in both places.
 */
#include "ffi/zq-sdk-core/model/item_section.h"

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_section {
namespace {

// kId must stay first because the array form follows this order: ["s1", "Work"] gives id "s1" and
// title "Work".
enum class SectionKey : std::uint8_t { kId, kTitle };
constexpr SectionKey last_value(SectionKey) { return SectionKey::kTitle; }
constexpr zq_json::Field section_field(SectionKey key) {
  switch (key) {
    case SectionKey::kId:
      return {"id"};
    case SectionKey::kTitle:
      return {"title"};
  }
  return {};
}
constexpr auto kSpec = zq_json::record_spec<section_field>("struct ItemSection");

}  // namespace

std::expected<ItemSection, zq_json::Error> read_item_section(zq_json::Reader& reader) {
  ItemSection section;
  auto done = zq_json::read_record(reader, kSpec,
                                   [&](SectionKey field, zq_json::Reader& r) -> zq_json::Status {
                                     switch (field) {
                                       case SectionKey::kId:
                                         return zq_json::read_string_into(r, section.id);
                                       case SectionKey::kTitle:
                                         return zq_json::read_string_into(r, section.title);
                                     }
                                     return {};
                                   });
  // A partly filled section is dropped on failure; the caller gets only the error.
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
