/*
 * Reads a vault's type by searching the switch below for the letter found in the JSON value.
 */
#include "service-records/schema/vault_type.h"

#include <string_view>

#include "service-records/schema/read_code.h"

namespace zq_q4_schema::vault {
namespace {

constexpr std::string_view vault_type_code(VaultType type) {
  switch (type) {
    case VaultType::TypeP:
      return "P";
    case VaultType::TypeE:
      return "E";
    case VaultType::TypeT:
      return "T";
    case VaultType::TypeU:
      return "U";
    case VaultType::TypeS:
      return "S";
    case VaultType::TypeG:
      return "G";
    case VaultType::TypeM:
      return "M";
    case VaultType::Unsupported:
      return {};
  }
  return {};
}

}  // namespace

std::expected<VaultType, zq_json::Error> read_vault_type(zq_json::Reader& reader) {
  // With this fallback the letter "Q" reads as Unsupported instead of failing, while a number or
  // null is still an error.
  return read_code<vault_type_code>(reader, VaultType::Unsupported);
}

}  // namespace zq_q4_schema::vault
