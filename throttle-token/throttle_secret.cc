/*
 * Reads a throttle secret out of JSON. A compile-time record specification ties the two keys to an
 * enumeration, and the generic record reader calls back with the matching enumerator for each
 * member. The seed goes through its own function, which decodes the hexadecimal text and checks
 * its size, while the id is read as a plain string.
 */
#include "throttle-token/throttle_secret.h"

#include <utility>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_throttle_token {
namespace {

enum class ThrottleSecretKey : std::uint8_t { kSeed, kUuid };
// Gives the enumerator declared last, so a key added after kUuid has to take its place here.
constexpr ThrottleSecretKey last_value(ThrottleSecretKey) { return ThrottleSecretKey::kUuid; }
// The texts are the member names as they appear in the JSON.
constexpr zq_json::Field throttle_secret_field(ThrottleSecretKey key) {
  switch (key) {
    case ThrottleSecretKey::kSeed:
      return {"seed"};
    case ThrottleSecretKey::kUuid:
      return {"uuid"};
  }
  return {};
}
// This name appears in type errors, as in "expected struct ThrottleSecret".
constexpr auto kThrottleSecretRecord =
    zq_json::record_spec<throttle_secret_field>("struct ThrottleSecret");

}  // namespace

std::expected<zq_opaque_types::SecretBytes, zq_json::Error> deserialize_throttle_secret_seed(
    zq_json::Reader& reader) {
  // A borrowed string is a view of the input itself, so text with escape sequences is refused
  // here.
  auto text = zq_json::read_borrowed_str(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  auto seed = zq_encoding::from_hex<zq_opaque_types::SecretBytes>(*text);
  if (!seed) return std::unexpected(zq_json::Error::custom("error decoding throttle secret seed"));
  // The size is checked on the decoded bytes: 62 digits pass the decoding but give 31 bytes and
  // stop here.
  if (seed->size() != kThrottleSeedSize) {
    return std::unexpected(zq_json::Error::custom("error throttle secret seed length invalid"));
  }
  return std::move(*seed);
}

std::expected<ThrottleSecret, zq_json::Error> read_throttle_secret(zq_json::Reader& reader) {
  // Filled in as the members arrive, in whichever order the input has them. On an error the partly
  // filled secret is dropped and only the error is returned.
  ThrottleSecret secret;
  auto done =
      zq_json::read_record(reader, kThrottleSecretRecord,
                           [&](ThrottleSecretKey field, zq_json::Reader& r) -> zq_json::Status {
                             switch (field) {
                               case ThrottleSecretKey::kSeed: {
                                 auto seed = deserialize_throttle_secret_seed(r);
                                 // An error returned from the callback ends up in done, with its
                                 // message intact.
                                 if (!seed) return std::unexpected(std::move(seed.error()));
                                 secret.seed = std::move(*seed);
                                 return {};
                               }
                               case ThrottleSecretKey::kUuid:
                                 return zq_json::read_string_into(r, secret.uuid);
                             }
                             return {};
                           });
  if (!done) return std::unexpected(std::move(done.error()));
  return secret;
}

}  // namespace zq_throttle_token
