#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zq_totp {

// The hash under the HMAC of a one-time code.
enum class Algorithm : std::uint8_t { Sha1, Sha256, Sha384, Sha512 };

inline constexpr std::uint16_t kMinDigits = 1;
inline constexpr std::uint16_t kMaxDigits = 8;

// The RFC 4226 code for `counter`: HMAC-`algorithm` keyed with `secret` over
// the counter as 8 big-endian bytes, dynamically truncated to 31 bits, then
// reduced modulo 10^digits and written as exactly `digits` decimal digits
// (leading zeros kept). `secret` must not be empty and `digits` must lie in
// kMinDigits..kMaxDigits; otherwise, or if the HMAC primitive fails, the
// call ends with zq_unreachable::InternalError.
std::string hotp_code(Algorithm algorithm, std::span<const std::uint8_t> secret,
                      std::uint64_t counter, std::uint16_t digits);

}  // namespace zq_totp
