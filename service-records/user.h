#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "service-records/schema/user_codes.h"
#include "zq-crypto/user_email_address.h"

namespace zq_q4_types::user {

// A user with access to a vault, as the vault's accessor previews list it.
// Only read, never written; every field is required and none may be null.
struct UserPreview {
  zq_uuid::Uuid<zq_uuid::User> uuid;
  zq_q4_schema::user::UserState state;
  zq_q4_schema::user::UserType type;
  std::string name;
  std::string initials;
  // Validated and normalised; an address the e-mail rules refuse fails the
  // record with the rule's text.
  zq_crypto::user_email_address::UserEmail email;
  std::string avatar;
  std::uint64_t acl = 0;

  // The object form, or the array of the eight values in this order.
  static std::expected<UserPreview, zq_json::Error> deserialize(zq_json::Reader& reader);
};

}  // namespace zq_q4_types::user
