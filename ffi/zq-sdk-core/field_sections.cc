/*
 * Turns section ids into section indices in one pass over the item, then inverts that result into
 * a list of field indices for each section.
 */
#include "ffi/zq-sdk-core/field_sections.h"

#include <map>
#include <string_view>

namespace zq_sdk_core::model::item {

std::vector<std::optional<std::size_t>> section_of_each_field(const Item& item) {
  // Compared, never hashed: an id is an item's text.
  std::map<std::string_view, std::size_t, std::less<>> section_of_id;
  for (std::size_t s = 0; s < item.sections.size(); ++s) {
    // The first section keeps a repeated id: with section ids [a, b, a], a stays at 0 and section
    // 2 gets no fields.
    section_of_id.try_emplace(item.sections[s].id.view(), s);
  }
  std::vector<std::optional<std::size_t>> sections(item.fields.size());
  for (std::size_t f = 0; f < item.fields.size(); ++f) {
    const std::optional<zq_opaque_types::OpaqueString>& id = item.fields[f].section_id;
    if (!id) continue;
    if (const auto section = section_of_id.find(id->view()); section != section_of_id.end()) {
      sections[f] = section->second;
    }
  }
  return sections;
}

std::vector<std::vector<std::size_t>> fields_of_each_section(
    const Item& item, const std::vector<std::optional<std::size_t>>& section_of_field) {
  std::vector<std::vector<std::size_t>> fields(item.sections.size());
  for (std::size_t f = 0; f < section_of_field.size(); ++f) {
    // The index is used as it stands, so `section_of_field` must come from this same item with its
    // sections unchanged.
    if (section_of_field[f]) fields[*section_of_field[f]].push_back(f);
  }
  return fields;
}

}  // namespace zq_sdk_core::model::item
