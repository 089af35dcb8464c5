/*
 * Reads an accessor type from JSON by matching the reader's text against the codes that one switch
 * gives.
 */
#include "service-records/accessor_type.h"

#include <optional>
#include <string_view>

#include "service-records/schema/read_code.h"

namespace zq_q4_types::vault {
namespace {

constexpr std::string_view accessor_type_code(AccessorType type) {
  switch (type) {
    case AccessorType::Group:
      return "group";
    case AccessorType::User:
      return "user";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

}  // namespace

std::expected<AccessorType, zq_json::Error> read_accessor_type(zq_json::Reader& reader) {
  return zq_q4_schema::read_code<accessor_type_code>(reader, std::nullopt);
}

}  // namespace zq_q4_types::vault
