/*
 * Turns the JSON answers to a sign-in into structs. Each record has a key enumeration, a function
 * that gives every key its JSON name and presence, and a spec built from that function;
 * read_record takes the spec and hands each known key to a lambda, which reads the value into the
 * matching member of a local struct. That struct is returned only when the whole read succeeded,
 * so a caller never sees a half-filled record. Adding a field means touching the enumeration,
 * last_value, the field function, the lambda's switch and the struct.
 */
#include "service-records/auth.h"

#include <array>
#include <utility>

#include "foundation/json/read.h"

namespace zq_q4_types::auth {
namespace {

using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

using StatusKind = DeviceStatus::Kind;

// The text of a known status; Unknown has none.
constexpr std::string_view device_status_name(StatusKind kind) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // kind added without a text.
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
  // Reached only by a value that is none of the enumerators.
  return {};
}

// The order counts as well as the names: a record may also arrive as an array, whose values are
// matched to keys by position.
enum class UserAuthKey : std::uint8_t {
  kAlg,
  kIterations,
  kMethod,
  kSalt,
};
// Has to follow the enumeration's end: a key added after kSalt must be returned here instead.
constexpr UserAuthKey last_value(UserAuthKey) { return UserAuthKey::kSalt; }
constexpr Field user_auth_field(UserAuthKey key) {
  // No presence is given for these four, unlike the AuthResponse keys, so each is required.
  switch (key) {
    case UserAuthKey::kAlg:
      return {"alg"};
    case UserAuthKey::kIterations:
      return {"iterations"};
    case UserAuthKey::kMethod:
      return {"method"};
    case UserAuthKey::kSalt:
      return {"salt"};
  }
  return {};
}
constexpr auto kUserAuthRecord =
    zq_json::record_spec<user_auth_field>("struct AuthUserAuthResponse");

enum class AuthResponseKey : std::uint8_t {
  kStatus,
  kAccountKeyUuid,
  kSessionId,
  kUserAuth,
  kNewEmail,
  kNewHost,
};
constexpr AuthResponseKey last_value(AuthResponseKey) { return AuthResponseKey::kNewHost; }
constexpr Field auth_response_field(AuthResponseKey key) {
  switch (key) {
    case AuthResponseKey::kStatus:
      return {"status", Presence::kOptional};
    case AuthResponseKey::kAccountKeyUuid:
      return {"accountKeyUuid", Presence::kOptional};
    case AuthResponseKey::kSessionId:
      return {"sessionID", Presence::kOptional};
    case AuthResponseKey::kUserAuth:
      return {"userAuth", Presence::kOptional};
    case AuthResponseKey::kNewEmail:
      return {"newEmail", Presence::kOptional};
    case AuthResponseKey::kNewHost:
      return {"newHost", Presence::kOptional};
  }
  return {};
}
constexpr auto kAuthResponseRecord =
    zq_json::record_spec<auth_response_field>("struct AuthResponse");

enum class PostAuthKey : std::uint8_t { kUserB };
constexpr PostAuthKey last_value(PostAuthKey) { return PostAuthKey::kUserB; }
constexpr Field post_auth_field(PostAuthKey key) {
  switch (key) {
    case PostAuthKey::kUserB:
      // Required, so an empty object fails instead of giving an empty user_b.
      return {"userB"};
  }
  return {};
}
constexpr auto kPostAuthRecord = zq_json::record_spec<post_auth_field>("struct PostAuthResponse");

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
  // from_str gets only a view, so the text is still whole when it is moved into Unknown below; the
  // error from from_str is dropped. For example, "device-suspended" becomes Unknown with that
  // text, while "ok" becomes Ok.
  auto known = from_str(*text);
  if (known) return std::move(*known);
  return unknown(std::move(*text));
}

std::expected<AuthUserAuthResponse, zq_json::Error> AuthUserAuthResponse::deserialize(
    Reader& reader) {
  AuthUserAuthResponse out;
  auto done =
      zq_json::read_record(reader, kUserAuthRecord, [&](UserAuthKey field, Reader& r) -> Status {
        switch (field) {
          case UserAuthKey::kAlg:
            return zq_json::read_string_into(r, out.alg);
          case UserAuthKey::kIterations: {
            // Read into a local first because read_u32 returns the number or an error;
            // `iterations` is set only on success.
            auto count = zq_json::read_u32(r);
            if (!count) return std::unexpected(count.error());
            out.iterations = *count;
            return {};
          }
          case UserAuthKey::kMethod:
            return zq_json::read_string_into(r, out.method);
          case UserAuthKey::kSalt:
            return zq_json::read_string_into(r, out.salt);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<AuthResponse, zq_json::Error> AuthResponse::deserialize(Reader& reader) {
  AuthResponse out;
  auto done = zq_json::read_record(
      reader, kAuthResponseRecord, [&](AuthResponseKey field, Reader& r) -> Status {
        switch (field) {
          case AuthResponseKey::kStatus:
            // A status text that is not known does not fail the record, since
            // DeviceStatus::deserialize turns it into Unknown; a number here does.
            return zq_json::read_optional_into(r, out.status, DeviceStatus::deserialize);
          case AuthResponseKey::kAccountKeyUuid:
            return zq_json::read_optional_into(r, out.account_key_uuid, zq_json::read_string);
          case AuthResponseKey::kSessionId:
            return zq_json::read_optional_into(r, out.session_id,
                                               zq_crypto::session_key::SessionId::deserialize);
          case AuthResponseKey::kUserAuth:
            // Optional as a whole but not in parts: once `userAuth` is an object, a missing
            // `salt`, say, fails the entire AuthResponse.
            return zq_json::read_optional_into(r, out.user_auth, AuthUserAuthResponse::deserialize);
          case AuthResponseKey::kNewEmail:
            return zq_json::read_optional_into(
                r, out.new_email, zq_crypto::user_email_address::UserEmail::deserialize);
          case AuthResponseKey::kNewHost:
            return zq_json::read_optional_into(r, out.new_host, zq_json::read_string);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

std::expected<PostAuthResponse, zq_json::Error> PostAuthResponse::deserialize(Reader& reader) {
  PostAuthResponse out;
  auto done =
      zq_json::read_record(reader, kPostAuthRecord, [&](PostAuthKey key, Reader& r) -> Status {
        switch (key) {
          case PostAuthKey::kUserB:
            return zq_json::read_string_into(r, out.user_b);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

}  // namespace zq_q4_types::auth
