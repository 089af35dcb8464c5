#include "service-records/schema/vault_type.h"

#include <array>
#include <string_view>

#include "service-records/schema/read_code.h"

namespace zq_q4_schema::vault {
namespace {

constexpr std::array<std::string_view, 7> kCodes = {"P", "E", "T", "U", "S", "G", "M"};

}  // namespace

std::expected<VaultType, zq_json::Error> read_vault_type(zq_json::Reader& reader) {
  auto index = read_code(reader, kCodes, kCodes.size());
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<VaultType>(*index);
}

}  // namespace zq_q4_schema::vault
