#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_types::group {

// Tags the identifiers of groups.
struct Group {};

// A group's type, by its one-letter code.
enum class GroupType : std::uint8_t {
  TypeO,        // "O"
  TypeA,        // "A"
  TypeR,        // "R"
  TypeE,        // "E"
  TypeM,        // "M"
  TypeU,        // "U"
  Unsupported,  // "Unsupported" and any other text
};
constexpr GroupType last_value(GroupType) { return GroupType::Unsupported; }

// A group's state, by its one-letter code.
enum class GroupState : std::uint8_t {
  StateA,       // "A"
  StateD,       // "D"
  Unsupported,  // any other text
};
constexpr GroupState last_value(GroupState) { return GroupState::Unsupported; }

// Codes as the service's records carry them (see zq_q4_schema::read_code):
// any text that is not a code gives Unsupported.
std::expected<GroupType, zq_json::Error> read_group_type(zq_json::Reader& reader);
std::expected<GroupState, zq_json::Error> read_group_state(zq_json::Reader& reader);

// A group with access to a vault, as the vault's accessor previews list it.
// Only read, never written; every field is required and none may be null.
struct GroupPreview {
  zq_uuid::Uuid<Group> uuid;
  GroupState state = GroupState::Unsupported;
  GroupType type = GroupType::Unsupported;
  std::string name;
  std::string description;
  std::string avatar;
  std::uint64_t acl = 0;

  // The object form, or the array of the seven values in this order.
  static std::expected<GroupPreview, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::group
