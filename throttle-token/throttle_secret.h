#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/opaque/secret_bytes.h"

namespace zq_throttle_token {

inline constexpr std::size_t kThrottleSeedSize = 32;

// The secret from which throttling tokens are made, as the service-account
// token carries it. It has no printing or logging form.
struct ThrottleSecret {
  // The Ed25519 private key seed; always kThrottleSeedSize bytes when read
  // by read_throttle_secret. Wiped when released.
  zq_opaque_types::SecretBytes seed;
  // The identifier of the signing key, written into each token's footer.
  std::string uuid;
};

// Reads the `seed` member: a string without escape sequences holding 64
// hexadecimal digits of either case. Fails with "error decoding throttle
// secret seed" for an odd length or a non-hexadecimal character, and with
// "error throttle secret seed length invalid" when it is not 32 bytes.
std::expected<zq_opaque_types::SecretBytes, zq_json::Error> deserialize_throttle_secret_seed(
    zq_json::Reader& reader);

// Reads a ThrottleSecret: an object with the required keys "seed" and
// "uuid" (others skipped, none twice) or an array of the two values.
std::expected<ThrottleSecret, zq_json::Error> read_throttle_secret(zq_json::Reader& reader);

}  // namespace zq_throttle_token
