/*
 * Reads a group preview and the one-letter codes inside it. Each code switch maps an enumerator to
 * its text, and read_code is given that switch to go the other way, from text to enumerator.
 * GroupPreview::deserialize passes the resulting readers to assign for the state and type, while
 * kPreviewRecord tells read_record which keys to expect.
 */
#include "service-records/group.h"

#include <array>
#include <string_view>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"
#include "service-records/schema/read_code.h"

namespace zq_q4_types::group {
namespace {

using zq_json::Field;
using zq_json::Reader;
using zq_json::Status;

constexpr std::string_view group_type_code(GroupType type) {
  switch (type) {
    case GroupType::TypeO:
      return "O";
    case GroupType::TypeA:
      return "A";
    case GroupType::TypeR:
      return "R";
    case GroupType::TypeE:
      return "E";
    case GroupType::TypeM:
      return "M";
    case GroupType::TypeU:
      return "U";
    case GroupType::Unsupported:
      return {};
  }
  return {};
}

constexpr std::string_view group_state_code(GroupState state) {
  switch (state) {
    case GroupState::StateA:
      return "A";
    case GroupState::StateD:
      return "D";
    case GroupState::Unsupported:
      return {};
  }
  return {};
}

// The order here is that of the array form, so moving an enumerator changes which position fills
// which field.
enum class PreviewKey : std::uint8_t {
  kUuid,
  kState,
  kType,
  kName,
  kDescription,
  kAvatar,
  kAcl,
};
constexpr PreviewKey last_value(PreviewKey) { return PreviewKey::kAcl; }
constexpr Field preview_field(PreviewKey key) {
  switch (key) {
    case PreviewKey::kUuid:
      return {"uuid"};
    case PreviewKey::kState:
      return {"state"};
    case PreviewKey::kType:
      return {"type"};
    case PreviewKey::kName:
      return {"name"};
    case PreviewKey::kDescription:
      return {"description"};
    case PreviewKey::kAvatar:
      return {"avatar"};
    case PreviewKey::kAcl:
      return {"acl"};
  }
  return {};
}
constexpr auto kPreviewRecord = zq_json::record_spec<preview_field>("struct GroupPreview");

}  // namespace

// The text "A" gives TypeA; "X" is no code in the switch and gives Unsupported without an error,
// so an unknown type does not make the whole preview unreadable.
std::expected<GroupType, zq_json::Error> read_group_type(Reader& reader) {
  return zq_q4_schema::read_code<group_type_code>(reader, GroupType::Unsupported);
}

// The two code sets overlap only in "A": "D" gives StateD here but Unsupported as a type.
std::expected<GroupState, zq_json::Error> read_group_state(Reader& reader) {
  return zq_q4_schema::read_code<group_state_code>(reader, GroupState::Unsupported);
}

std::expected<GroupPreview, zq_json::Error> GroupPreview::deserialize(Reader& reader) {
  using record_fields::assign;
  // The initial Unsupported and 0 can't pass for values that were missing: all seven keys are
  // required, and out is returned only after the record has been read whole.
  GroupPreview out;
  auto done =
      zq_json::read_record(reader, kPreviewRecord, [&](PreviewKey field, Reader& r) -> Status {
        switch (field) {
          case PreviewKey::kUuid:
            return assign(r, out.uuid, zq_uuid::read_uuid<Group>);
          case PreviewKey::kState:
            return assign(r, out.state, read_group_state);
          case PreviewKey::kType:
            return assign(r, out.type, read_group_type);
          case PreviewKey::kName:
            return zq_json::read_string_into(r, out.name);
          case PreviewKey::kDescription:
            return zq_json::read_string_into(r, out.description);
          case PreviewKey::kAvatar:
            return zq_json::read_string_into(r, out.avatar);
          case PreviewKey::kAcl:
            return assign(r, out.acl, zq_json::read_u64);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::group
