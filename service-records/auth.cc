#include "service-records/auth.h"

#include <array>
#include <utility>

#include "foundation/json/read.h"

namespace zq_q4_types::auth {
namespace {

using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::RecordSpec;
using zq_json::Status;

using StatusKind = DeviceStatus::Kind;

// The text of a known status; Unknown has none.
constexpr std::string_view device_status_name(StatusKind kind) {
  switch (kind) {
    case StatusKind::Ok:
      return "ok";
    case StatusKind::DeviceNotRegistered:
      return "device-not-registered";
    case StatusKind::DeviceDeleted:
      return "device-deleted";
    case StatusKind::Unknown:
      return {};
  }
  return {};
}

constexpr Field kUserAuthFields[] = {{"alg"}, {"iterations"}, {"method"}, {"salt"}};
constexpr RecordSpec kUserAuthRecord{"struct AuthUserAuthResponse", kUserAuthFields};

constexpr Field kAuthResponseFields[] = {
    {"status", Presence::kOptional},    {"accountKeyUuid", Presence::kOptional},
    {"sessionID", Presence::kOptional}, {"userAuth", Presence::kOptional},
    {"newEmail", Presence::kOptional},  {"newHost", Presence::kOptional},
};
constexpr RecordSpec kAuthResponseRecord{"struct AuthResponse", kAuthResponseFields};

constexpr Field kPostAuthFields[] = {{"userB"}};
constexpr RecordSpec kPostAuthRecord{"struct PostAuthResponse", kPostAuthFields};

}  // namespace

std::expected<DeviceStatus, zq_json::Error> DeviceStatus::from_str(std::string_view text) {
  if (const auto kind = zq_json::enum_named<device_status_name>(text)) {
    return DeviceStatus(*kind, {});
  }
  return std::unexpected(
      zq_json::Error::unknown_variant(text, zq_json::enum_names<device_status_name>()));
}

std::expected<DeviceStatus, zq_json::Error> DeviceStatus::deserialize(Reader& reader) {
  auto text = zq_json::read_string(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  auto known = from_str(*text);
  if (known) return std::move(*known);
  return unknown(std::move(*text));
}

std::expected<AuthUserAuthResponse, zq_json::Error> AuthUserAuthResponse::deserialize(
    Reader& reader) {
  AuthUserAuthResponse out;
  auto done =
      zq_json::read_record(reader, kUserAuthRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return zq_json::read_string_into(r, out.alg);
          case 1: {
            auto count = zq_json::read_u32(r);
            if (!count) return std::unexpected(count.error());
            out.iterations = *count;
            return {};
          }
          case 2:
            return zq_json::read_string_into(r, out.method);
          default:
            return zq_json::read_string_into(r, out.salt);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<AuthResponse, zq_json::Error> AuthResponse::deserialize(Reader& reader) {
  AuthResponse out;
  auto done = zq_json::read_record(
      reader, kAuthResponseRecord, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return zq_json::read_optional_into(r, out.status, DeviceStatus::deserialize);
          case 1:
            return zq_json::read_optional_into(r, out.account_key_uuid, zq_json::read_string);
          case 2:
            return zq_json::read_optional_into(r, out.session_id,
                                               zq_crypto::session_key::SessionId::deserialize);
          case 3:
            return zq_json::read_optional_into(r, out.user_auth, AuthUserAuthResponse::deserialize);
          case 4:
            return zq_json::read_optional_into(
                r, out.new_email, zq_crypto::user_email_address::UserEmail::deserialize);
          default:
            return zq_json::read_optional_into(r, out.new_host, zq_json::read_string);
        }
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<PostAuthResponse, zq_json::Error> PostAuthResponse::deserialize(Reader& reader) {
  PostAuthResponse out;
  auto done = zq_json::read_record(reader, kPostAuthRecord, [&](std::size_t, Reader& r) -> Status {
    return zq_json::read_string_into(r, out.user_b);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::auth
