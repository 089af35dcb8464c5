#include "service-records/schema/read_code.h"

#include <utility>

#include "foundation/json/read.h"

namespace zq_q4_schema {

std::expected<std::size_t, zq_json::Error> read_code(zq_json::Reader& reader,
                                                     std::span<const std::string_view> codes,
                                                     std::optional<std::size_t> fallback) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != zq_json::Kind::kString && *kind != zq_json::Kind::kObject) {
    return std::unexpected(reader.invalid_type("variant identifier"));
  }
  return zq_json::read_unit_enum(reader, codes, fallback);
}

}  // namespace zq_q4_schema
