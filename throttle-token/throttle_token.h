#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/clock/clock.h"
#include "throttle-token/paseto_v4_public.h"
#include "throttle-token/throttle_secret.h"

namespace zq_throttle_token {

// How long a throttling token is valid after it is made.
inline constexpr std::chrono::seconds kThrottleTokenLifetime{3600};

// Why a throttling token could not be made. Its loggable text is its
// message; it never holds the seed or key.
class Error {
 public:
  enum class Kind : std::uint8_t { InvalidToken, Internal };

  static Error invalid_token(paseto::PasetoError error) { return Error(Kind::InvalidToken, error); }
  static Error internal(std::string text) { return Error(Kind::Internal, std::move(text)); }

  Kind kind() const { return kind_; }

  // InvalidToken: "service account token's throttle token is invalid.
  // please create a new service account token"; Internal: "internal error: "
  // followed by its text.
  std::string message() const;
  void format(std::string& out) const { out += message(); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  Error(Kind kind, std::variant<paseto::PasetoError, std::string> detail)
      : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::variant<paseto::PasetoError, std::string> detail_;
};

// A throttling token issued at the current wall-clock time (zq_now::now).
std::expected<std::string, Error> generate_throttle_token(const ThrottleSecret& secret);

// A throttling token issued at `issued_at` (its fraction of a second
// dropped): a PASETO v4.public token signed with the secret's seed, whose
// claims are {"iat":..., "exp": iat + kThrottleTokenLifetime} in RFC 3339 UTC
// and whose footer is {"kid": secret.uuid}. Sends nothing; the only input
// from outside is `issued_at`.
std::expected<std::string, Error> generate_throttle_token_at(const ThrottleSecret& secret,
                                                             zq_now::TimePoint issued_at);

}  // namespace zq_throttle_token
