/*
 * Reads user types and states from their codes. Each switch gives the code of an enumerator, and
 * read_code searches that switch in reverse, with Unsupported as the fallback for unknown text.
 */
#include "service-records/schema/user_codes.h"

#include <string_view>

#include "service-records/schema/read_code.h"

namespace zq_q4_schema::user {
namespace {

constexpr std::string_view user_type_code(UserType type) {
  switch (type) {
    case UserType::TypeR:
      return "R";
    case UserType::TypeS:
      return "S";
    case UserType::TypeG:
      return "G";
    // Unsupported has no letter of its own; it is reached through the fallback in read_user_type.
    case UserType::Unsupported:
      return {};
  }
  return {};
}

// The tables are separate because letters repeat: "R" is TypeR in one and StateR in the other.
constexpr std::string_view user_state_code(UserState state) {
  switch (state) {
    case UserState::StateP:
      return "P";
    case UserState::StateA:
      return "A";
    case UserState::StateS:
      return "S";
    case UserState::StateD:
      return "D";
    case UserState::State1:
      return "1";
    case UserState::State2:
      return "2";
    case UserState::StateR:
      return "R";
    case UserState::StateV:
      return "V";
    case UserState::StateT:
      return "T";
    case UserState::State3:
      return "3";
    case UserState::State4:
      return "4";
    case UserState::State5:
      return "5";
    case UserState::StateX:
      return "X";
    case UserState::StateZ:
      return "Z";
    case UserState::Unsupported:
      return {};
  }
  return {};
}

}  // namespace

std::expected<UserType, zq_json::Error> read_user_type(zq_json::Reader& reader) {
  return read_code<user_type_code>(reader, UserType::Unsupported);
}

std::expected<UserState, zq_json::Error> read_user_state(zq_json::Reader& reader) {
  // The fallback covers unknown text only; a JSON number such as 7 still fails.
  return read_code<user_state_code>(reader, UserState::Unsupported);
}

}  // namespace zq_q4_schema::user
