#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zq_totp {

// Why a stored one-time-password text gives no code. Callers show a failure
// by the variant's name alone, so the texts never carry any of the input.
// InvalidDigits, InvalidPeriod and TotpParseFailure are never produced: an
// unusable digit count or period falls back to its default.
enum class Error : std::uint8_t {
  InvalidDigits,
  InvalidUriHost,  // no host, or a host other than "totp" (any case)
  InvalidPeriod,
  InvalidAlgorithm,  // an "algorithm" parameter naming no supported hash
  InvalidScheme,     // a URL whose scheme is not one of the one-time-password schemes
  NoSecret,          // a URL without a "secret" parameter
  SecretTooShort,    // a secret that decodes to no bytes
  SecretNotBase32,   // a secret holding a character outside the base32 alphabet
  TotpParseFailure,
};

// The variant's name, e.g. "SecretNotBase32".
std::string_view error_name(Error error);

// Loggable text: the variant's name.
inline void format_loggable(std::string& out, Error error) { out += error_name(error); }

}  // namespace zq_totp
