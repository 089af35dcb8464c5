#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "zq-crypto/session_key.h"
#include "zq-crypto/user_email_address.h"

// The service's answers to a sign-in. They are only read, never written.
// Each `deserialize` reads one record from a JSON reader by the record
// rules: an object whose unknown keys are skipped and whose known keys may
// not repeat, or an array of the values in declared order; a missing
// required key fails naming it. Read whole documents with
// zq_json::from_text(text, X::deserialize).
namespace zq_q4_types::auth {

// What the service wants done about the signing-in device.
class DeviceStatus {
 public:
  enum class Kind : std::uint8_t { Ok, DeviceNotRegistered, DeviceDeleted, Unknown };
  friend constexpr Kind last_value(Kind) { return Kind::Unknown; }

  static DeviceStatus ok() { return DeviceStatus(Kind::Ok, {}); }
  static DeviceStatus device_not_registered() {
    return DeviceStatus(Kind::DeviceNotRegistered, {});
  }
  static DeviceStatus device_deleted() { return DeviceStatus(Kind::DeviceDeleted, {}); }
  static DeviceStatus unknown(std::string text) {
    return DeviceStatus(Kind::Unknown, std::move(text));
  }

  // Exactly "ok", "device-not-registered" or "device-deleted"; any other
  // text fails with "unknown variant `<text>`, expected one of `ok`,
  // `device-not-registered`, `device-deleted`". Never gives Unknown.
  static std::expected<DeviceStatus, zq_json::Error> from_str(std::string_view text);

  // A JSON string (escapes decoded): a known status, or Unknown carrying the
  // text. Only a value that is not a string fails.
  static std::expected<DeviceStatus, zq_json::Error> deserialize(zq_json::Reader& reader);

  Kind kind() const { return kind_; }
  // The text of an Unknown status; empty for the others.
  const std::string& unknown_text() const { return unknown_text_; }

  friend bool operator==(const DeviceStatus&, const DeviceStatus&) = default;

 private:
  DeviceStatus(Kind kind, std::string unknown_text)
      : kind_(kind), unknown_text_(std::move(unknown_text)) {}

  Kind kind_;
  std::string unknown_text_;
};

// The account's authentication parameters. Equal when all four fields are,
// texts byte for byte.
struct AuthUserAuthResponse {
  std::string alg;
  std::uint32_t iterations = 0;
  std::string method;
  std::string salt;

  static std::expected<AuthUserAuthResponse, zq_json::Error> deserialize(zq_json::Reader& reader);

  friend bool operator==(const AuthUserAuthResponse&, const AuthUserAuthResponse&) = default;
};

// The answer to the account lookup. Every field is optional (absent or null
// gives none).
struct AuthResponse {
  std::optional<DeviceStatus> status;
  std::optional<std::string> account_key_uuid;
  // Must decode as base32 and not be empty, else the record fails.
  std::optional<zq_crypto::session_key::SessionId> session_id;
  std::optional<AuthUserAuthResponse> user_auth;
  // Must be a valid address, else the record fails.
  std::optional<zq_crypto::user_email_address::UserEmail> new_email;
  std::optional<std::string> new_host;

  static std::expected<AuthResponse, zq_json::Error> deserialize(zq_json::Reader& reader);
};

// The answer to the SRP exchange.
struct PostAuthResponse {
  // The service's public SRP value B as hexadecimal text, unchecked here.
  std::string user_b;

  static std::expected<PostAuthResponse, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::auth
