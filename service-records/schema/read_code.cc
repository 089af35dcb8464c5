/*
 * Only peeks at the next value, so read_code can still read it whole after a wrong kind has been
 * refused here.
 */
#include "service-records/schema/read_code.h"

#include <utility>

namespace zq_q4_schema {

std::expected<void, zq_json::Error> expect_code(zq_json::Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != zq_json::Kind::kString && *kind != zq_json::Kind::kObject) {
    return std::unexpected(reader.invalid_type("variant identifier"));
  }
  return {};
}

}  // namespace zq_q4_schema
