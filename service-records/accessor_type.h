#pragma once

#include <cstdint>
#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_types::vault {

// Tags the identifier of a vault's accessor: a group's or a user's.
struct Accessor {};

// Whether an access to a vault comes through a group or belongs to a user.
enum class AccessorType : std::uint8_t {
  Group,  // "group"
  User,   // "user"
};
constexpr AccessorType last_value(AccessorType) { return AccessorType::User; }

// Exactly "group" or "user", as a string or as a one-key object with a
// null value; any other text fails with "unknown variant `<text>`,
// expected `group` or `user`", any other value with the invalid-type error
// expecting "variant identifier".
std::expected<AccessorType, zq_json::Error> read_accessor_type(zq_json::Reader& reader);

}  // namespace zq_q4_types::vault
