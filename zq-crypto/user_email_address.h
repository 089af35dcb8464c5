#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/reader.h"
#include "zq-crypto/q4_email_validation.h"

namespace zq_crypto::user_email_address {

using q4_email_validation::EmailValidationError;

// An e-mail address that passed the service's rules, in canonical form:
// trimmed of Unicode white space, NFKD-normalised and lower-cased.
class UserEmail {
 public:
  static std::expected<UserEmail, EmailValidationError> from_str(std::string_view text);

  // A JSON string made into an address with from_str; a refused address
  // fails with the custom error whose message is the rule's text.
  static std::expected<UserEmail, zq_json::Error> deserialize(zq_json::Reader& reader);
  // JSON null gives nothing.
  static std::expected<std::optional<UserEmail>, zq_json::Error> deserialize_optional(
      zq_json::Reader& reader);

  const std::string& as_str() const { return address_; }

  bool operator==(const UserEmail&) const = default;

 private:
  explicit UserEmail(std::string address) : address_(std::move(address)) {}

  std::string address_;
};

}  // namespace zq_crypto::user_email_address
