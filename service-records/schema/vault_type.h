#pragma once

#include <cstdint>
#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_schema::vault {

// A vault's type, by its one-letter code.
enum class VaultType : std::uint8_t {
  TypeP,        // "P"
  TypeE,        // "E"
  TypeT,        // "T"
  TypeU,        // "U"
  TypeS,        // "S"
  TypeG,        // "G"
  TypeM,        // "M"
  Unsupported,  // any other text
};
constexpr VaultType last_value(VaultType) { return VaultType::Unsupported; }

// A code as the service's records carry it (see read_code): any text that
// is not a code gives Unsupported.
std::expected<VaultType, zq_json::Error> read_vault_type(zq_json::Reader& reader);

}  // namespace zq_q4_schema::vault
