/*
 * Writes an ItemOverview through write_item_overview_parts, which emits the keys and the brackets
 * of "websites"; the callback adds only the elements, so an empty list gives [].
 */
#include "ffi/zq-sdk-core/model/item_overview.h"

namespace zq_sdk_core::model::item_overview {

void write_item_overview(zq_json::Writer& writer, const ItemOverview& overview) {
  write_item_overview_parts(writer, overview.id.text(), overview.title.view(), overview.category,
                            overview.vault_id.text(), [&](zq_json::Writer& out) {
                              for (const auto& website : overview.websites) {
                                item_website::write_website(out, website);
                              }
                            });
}

}  // namespace zq_sdk_core::model::item_overview
