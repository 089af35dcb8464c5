#include "service-records/accessor_type.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "service-records/schema/read_code.h"

namespace zq_q4_types::vault {
namespace {

constexpr std::array<std::string_view, 2> kCodes = {"group", "user"};

}  // namespace

std::expected<AccessorType, zq_json::Error> read_accessor_type(zq_json::Reader& reader) {
  auto index = zq_q4_schema::read_code(reader, kCodes, std::nullopt);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<AccessorType>(*index);
}

}  // namespace zq_q4_types::vault
