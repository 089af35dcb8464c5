#include "ffi/zq-sdk-core/model/item_overview.h"

namespace zq_sdk_core::model::item_overview {

void write_item_overview(zq_json::Writer& writer, const ItemOverview& overview) {
  writer.begin_object();
  writer.key("id");
  writer.string(overview.id.text());
  writer.key("title");
  writer.string(overview.title);
  writer.key("category");
  item_category::write_item_category(writer, overview.category);
  writer.key("vaultId");
  writer.string(overview.vault_id.text());
  writer.key("websites");
  writer.begin_array();
  for (const auto& website : overview.websites) item_website::write_website(writer, website);
  writer.end_array();
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item_overview
