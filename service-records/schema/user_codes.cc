#include "service-records/schema/user_codes.h"

#include <array>
#include <string_view>

#include "service-records/schema/read_code.h"

namespace zq_q4_schema::user {
namespace {

constexpr std::array<std::string_view, 3> kTypeCodes = {"R", "S", "G"};
constexpr std::array<std::string_view, 14> kStateCodes = {"P", "A", "S", "D", "1", "2", "R",
                                                          "V", "T", "3", "4", "5", "X", "Z"};

}  // namespace

std::expected<UserType, zq_json::Error> read_user_type(zq_json::Reader& reader) {
  auto index = read_code(reader, kTypeCodes, kTypeCodes.size());
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<UserType>(*index);
}

std::expected<UserState, zq_json::Error> read_user_state(zq_json::Reader& reader) {
  auto index = read_code(reader, kStateCodes, kStateCodes.size());
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<UserState>(*index);
}

}  // namespace zq_q4_schema::user
