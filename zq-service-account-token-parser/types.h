#pragma once

#include <expected>
#include <string>
#include <variant>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/muk.h"
#include "zq-crypto/srp.h"
#include "zq-service-account-token-parser/credentials.h"

// Readers of the fields of a service-account token's JSON record. Each
// reads one value and gives the field or a JSON error with its own message.
// Texts marked "verbatim" must be JSON strings without escape sequences.
namespace zq_service_account_token_parser::types {

// A verbatim URL, parsed loosely (no scheme means "https://") and kept in
// its normalised form. "invalid sign-in address" when it does not parse.
std::expected<std::string, zq_json::Error> deserialize_sign_in_address(zq_json::Reader& reader);

// Verbatim hexadecimal text of the SRP exponent; a crypto error's text when
// it is not one.
std::expected<zq_crypto::srp::X, zq_json::Error> deserialize_srp_x(zq_json::Reader& reader);

// A verbatim text, the empty text included, unchecked. Any failure is "service
// account token is invalid: service account token did not contain device uuid".
std::expected<zq_uuid::Uuid<zq_uuid::Device>, zq_json::Error> deserialize_device_uuid(
    zq_json::Reader& reader);

namespace deserialize_muk {

// The short form of a master unlock key: the key bytes `k` (base64url text)
// and the parameters of the derivation that made them, of which only "alg"
// is used.
struct CliMuk {
  zq_opaque_types::OpaqueString k;
  zq_json::Value derivation;
};

// The forms a master unlock key may take, tried in this order.
using SupportedMukSerializations = std::variant<zq_crypto::jwk::Jwk, CliMuk>;

// The key as a JWK object, or as {"k": ..., "derivation": {"alg": ...}}
// (object or two-element array; other keys ignored), rebuilt as the JWK
// {"k", "kid": "mp", "alg"}. Errors: "no alg field was found in
// derivation", "failed to deserialize to JWK", "data did not match any
// variant of untagged enum SupportedMukSerializations", or the crypto
// error's text when the JWK is not a master unlock key.
std::expected<zq_crypto::muk::Muk, zq_json::Error> deserialize(zq_json::Reader& reader);

}  // namespace deserialize_muk

// The whole record, as an object (unknown keys skipped, none twice) or an
// array of its eight values; "throttleSecret" may be absent or null.
std::expected<ServiceAccountCredentials, zq_json::Error> deserialize_credentials(
    zq_json::Reader& reader);

}  // namespace zq_service_account_token_parser::types
