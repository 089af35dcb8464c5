#pragma once

#include <string>

#include "foundation/ids/uuid.h"
#include "foundation/json/writer.h"

namespace zq_sdk_core::model::vault {

// One entry of a vault listing. Only ever written.
struct VaultOverview {
  zq_uuid::Uuid<zq_uuid::Vault> id;  // "id"
  std::string title;                 // "title"

  bool operator==(const VaultOverview&) const = default;
};

void write_vault_overview(zq_json::Writer& writer, const VaultOverview& overview);

}  // namespace zq_sdk_core::model::vault
