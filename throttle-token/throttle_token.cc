/*
 * Makes a short-lived signed token out of a throttle secret. The seed is checked and its public
 * key derived, the two together form the signing key, and PASETO v4.public signs a claims object,
 * a key-id footer and the implicit assertion. A failure at any of these steps comes back as an
 * InvalidToken error holding the PASETO cause. Nothing is kept between calls, so each call derives
 * the key again.
 */
#include "throttle-token/throttle_token.h"

#include <array>
#include <span>

#include "foundation/json/writer.h"
#include "foundation/opaque/secret_bytes.h"
#include "throttle-token/ed25519.h"
#include "throttle-token/rfc3339.h"

namespace zq_throttle_token {
namespace {

// Bound into every token's signature and known to the service; never sent.
constexpr std::string_view kImplicitAssertion = "ZQ throttling token";

// Both times come from the same whole second, so they lie exactly 3600 seconds apart: issued at
// 12:00:00Z, the token expires at 13:00:00Z.
std::string claims_json(std::chrono::sys_seconds issued_at) {
  std::string out;
  zq_json::Writer writer(out);
  writer.begin_object();
  writer.key("iat");
  writer.string(format_rfc3339_utc(issued_at));
  writer.key("exp");
  writer.string(format_rfc3339_utc(issued_at + kThrottleTokenLifetime));
  writer.end_object();
  return out;
}

std::string footer_json(std::string_view key_id) {
  std::string out;
  zq_json::Writer writer(out);
  writer.begin_object();
  writer.key("kid");
  writer.string(key_id);
  writer.end_object();
  return out;
}

}  // namespace

std::string Error::message() const {
  switch (kind_) {
    case Kind::InvalidToken:
      return "service account token's throttle token is invalid. please create a new service "
             "account token";
    case Kind::Internal:
      // An Internal error is built only by internal(), which stores a string, so this std::get
      // finds the alternative it asks for.
      return "internal error: " + std::get<std::string>(detail_);
  }
  return {};
}

std::expected<std::string, Error> generate_throttle_token(const ThrottleSecret& secret) {
  return generate_throttle_token_at(secret, zq_now::now());
}

std::expected<std::string, Error> generate_throttle_token_at(const ThrottleSecret& secret,
                                                             zq_now::TimePoint issued_at) {
  // This has to come before the fixed-extent span below, because building that span from a shorter
  // seed would be undefined behaviour.
  if (secret.seed.size() != ed25519::kSeedSize) {
    return std::unexpected(Error::invalid_token(paseto::PasetoError::InvalidSecretKey));
  }
  std::span<const std::uint8_t, ed25519::kSeedSize> seed(secret.seed.data(), ed25519::kSeedSize);
  std::optional<ed25519::PublicKey> public_key = ed25519::public_key_from_seed(seed);
  if (!public_key) {
    return std::unexpected(Error::invalid_token(paseto::PasetoError::InvalidSecretKey));
  }

  // The PASETO secret key: seed followed by public key, wiped on release.
  zq_opaque_types::SecretBytes secret_key(secret.seed.begin(), secret.seed.end());
  secret_key.insert(secret_key.end(), public_key->begin(), public_key->end());

  // floor rounds towards the past, so 12:00:00.900 becomes 12:00:00 and "iat" is never later than
  // the given time.
  const auto issued_seconds = std::chrono::floor<std::chrono::seconds>(issued_at);
  auto token = paseto::sign_v4_public(std::span<const std::uint8_t, paseto::kSecretKeySize>(
                                          secret_key.data(), paseto::kSecretKeySize),
                                      claims_json(std::chrono::sys_seconds(issued_seconds)),
                                      footer_json(secret.uuid), kImplicitAssertion);
  if (!token) return std::unexpected(Error::invalid_token(token.error()));
  return std::move(*token);
}

}  // namespace zq_throttle_token
