/*
 * Reads a user preview from JSON in object or array form. The key enum, the name table and the
 * record spec describe the fields; the generic record reader uses them to match input and calls
 * back with a key for each value. Values collect in locals, and the preview is built only after
 * the whole record has been read.
 */
#include "service-records/user.h"

#include <optional>
#include <utility>

#include "foundation/ids/uuid_json.h"
#include "foundation/json/read.h"
#include "service-records/record_fields.h"

namespace zq_q4_types::user {
namespace {

using zq_json::Field;
using zq_json::Reader;
using zq_json::Status;

// The order is that of the array form, so it must match the struct's declaration.
enum class PreviewKey : std::uint8_t {
  kUuid,
  kState,
  kType,
  kName,
  kInitials,
  kEmail,
  kAvatar,
  kAcl,
};
// Has to name the final enumerator; a key added after kAcl must replace it here. The argument only
// selects the overload by type.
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
    case PreviewKey::kInitials:
      return {"initials"};
    case PreviewKey::kEmail:
      return {"email"};
    case PreviewKey::kAvatar:
      return {"avatar"};
    case PreviewKey::kAcl:
      return {"acl"};
  }
  return {};
}
constexpr auto kPreviewRecord = zq_json::record_spec<preview_field>("struct UserPreview");

}  // namespace

std::expected<UserPreview, zq_json::Error> UserPreview::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using zq_crypto::user_email_address::UserEmail;
  zq_uuid::Uuid<zq_uuid::User> uuid;
  auto state = zq_q4_schema::user::UserState::Unsupported;
  auto type = zq_q4_schema::user::UserType::Unsupported;
  std::string name, initials, avatar;
  // Stays empty until an address has been read and validated, so no placeholder address is needed.
  std::optional<UserEmail> email;
  std::uint64_t acl = 0;
  auto done =
      zq_json::read_record(reader, kPreviewRecord, [&](PreviewKey field, Reader& r) -> Status {
        switch (field) {
          case PreviewKey::kUuid:
            return assign(r, uuid, zq_uuid::read_uuid<zq_uuid::User>);
          case PreviewKey::kState:
            return assign(r, state, zq_q4_schema::user::read_user_state);
          case PreviewKey::kType:
            return assign(r, type, zq_q4_schema::user::read_user_type);
          case PreviewKey::kName:
            return zq_json::read_string_into(r, name);
          case PreviewKey::kInitials:
            return zq_json::read_string_into(r, initials);
          case PreviewKey::kEmail:
            return read_into(r, email, UserEmail::deserialize);
          case PreviewKey::kAvatar:
            return zq_json::read_string_into(r, avatar);
          case PreviewKey::kAcl:
            return assign(r, acl, zq_json::read_u64);
        }
        return {};
      });
  // Must come before the address is taken, since a failed read may have left it empty.
  if (!done) return std::unexpected(std::move(done.error()));
  // Values are matched by position. Name, initials and avatar are all strings, so swapping them
  // would still compile.
  return UserPreview{std::move(uuid),
                     state,
                     type,
                     std::move(name),
                     std::move(initials),
                     record_fields::take(email),
                     std::move(avatar),
                     acl};
}

}  // namespace zq_q4_types::user
