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
using zq_json::RecordSpec;
using zq_json::Status;

constexpr Field kPreviewFields[] = {{"uuid"},     {"state"}, {"type"},   {"name"},
                                    {"initials"}, {"email"}, {"avatar"}, {"acl"}};
constexpr RecordSpec kPreviewRecord{"struct UserPreview", kPreviewFields};

}  // namespace

std::expected<UserPreview, zq_json::Error> UserPreview::deserialize(Reader& reader) {
  using record_fields::assign;
  using record_fields::read_into;
  using zq_crypto::user_email_address::UserEmail;
  zq_uuid::Uuid<zq_uuid::User> uuid;
  auto state = zq_q4_schema::user::UserState::Unsupported;
  auto type = zq_q4_schema::user::UserType::Unsupported;
  std::string name, initials, avatar;
  std::optional<UserEmail> email;
  std::uint64_t acl = 0;
  auto done =
      zq_json::read_record(reader, kPreviewRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return assign(r, uuid, zq_uuid::read_uuid<zq_uuid::User>);
          case 1:
            return assign(r, state, zq_q4_schema::user::read_user_state);
          case 2:
            return assign(r, type, zq_q4_schema::user::read_user_type);
          case 3:
            return zq_json::read_string_into(r, name);
          case 4:
            return zq_json::read_string_into(r, initials);
          case 5:
            return read_into(r, email, UserEmail::deserialize);
          case 6:
            return zq_json::read_string_into(r, avatar);
          default:
            return assign(r, acl, zq_json::read_u64);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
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
