#pragma once

#include <cstdint>
#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_schema::user {

// A user's type, by its one-letter code.
enum class UserType : std::uint8_t {
  TypeR,        // "R"
  TypeS,        // "S"
  TypeG,        // "G"
  Unsupported,  // any other text
};
constexpr UserType last_value(UserType) { return UserType::Unsupported; }

// A user's state, by its one-character code.
enum class UserState : std::uint8_t {
  StateP,       // "P"
  StateA,       // "A"
  StateS,       // "S"
  StateD,       // "D"
  State1,       // "1"
  State2,       // "2"
  StateR,       // "R"
  StateV,       // "V"
  StateT,       // "T"
  State3,       // "3"
  State4,       // "4"
  State5,       // "5"
  StateX,       // "X"
  StateZ,       // "Z"
  Unsupported,  // any other text
};
constexpr UserState last_value(UserState) { return UserState::Unsupported; }

// Codes as the service's records carry them (see read_code): any text that
// is not a code gives Unsupported.
std::expected<UserType, zq_json::Error> read_user_type(zq_json::Reader& reader);
std::expected<UserState, zq_json::Error> read_user_state(zq_json::Reader& reader);

}  // namespace zq_q4_schema::user
