/*
 * Writes one vault listing entry as a JSON object with its id as text, followed by its title.
 */
#include "ffi/zq-sdk-core/model/vault.h"

namespace zq_sdk_core::model::vault {

void write_vault_overview(zq_json::Writer& writer, const VaultOverview& overview) {
  writer.begin_object();
  writer.key("id");
  writer.string(overview.id.text());
  writer.key("title");
  writer.string(overview.title);
  writer.end_object();
}

}  // namespace zq_sdk_core::model::vault
