/*
 * Turns a private P-256 JWK into an OpenSSL key pair whose parts are known to belong together.
 * Checks on the JWK's fields come first, then the coordinates are padded into an uncompressed
 * point and the scalar to full width, and last OpenSSL builds and checks the key. A null key from
 * that last step becomes BadEcKeyFields, so callers don't learn which OpenSSL call refused it.
 */
#include "zq-crypto/ec.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>

#include <algorithm>

#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/srp_bignum.h"

namespace zq_crypto::ec {
namespace {

constexpr std::size_t kCoordinateLength = 32;

Error bad_fields() { return Error(Error::Kind::BadEcKeyFields); }

// Copies `bytes` right-aligned into `out`, which is zero-filled.
void left_pad(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out) {
  // The one byte 0x07 lands in out[31] of a 32-byte field. Input longer than `out` would start
  // before the buffer, so callers must check the length first.
  std::ranges::copy(bytes, out.end() - static_cast<std::ptrdiff_t>(bytes.size()));
}

// The key pair from a private scalar and its public point, after OpenSSL's
// full check (point on the curve, scalar in range, scalar * G = point).
key_import::Key import_key_pair(std::span<const std::uint8_t, kCoordinateLength> scalar,
                                const UncompressedPoint& point) {
  // The builder refers to this number and to `point` instead of copying them when they are pushed,
  // so both must outlive the building of the parameters.
  srp::SecretBigUint private_key = srp::SecretBigUint::from_bytes(scalar);
  key_import::ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (builder == nullptr ||
      OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                       point.size()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, private_key.get()) != 1) {
    return nullptr;
  }
  key_import::Key key = key_import::import_key_pair("EC", builder.get());
  if (key == nullptr) return nullptr;
  key_import::KeyContext check_ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (check_ctx == nullptr || EVP_PKEY_check(check_ctx.get()) != 1) return nullptr;
  return key;
}

}  // namespace

std::expected<UncompressedPoint, Error> process_p256_public_key(std::span<const std::uint8_t> x,
                                                                std::span<const std::uint8_t> y) {
  // Only the length counts: 33 bytes are refused even when the first is zero.
  if (x.size() > kCoordinateLength || y.size() > kCoordinateLength) {
    return std::unexpected(bad_fields());
  }
  // The zero fill supplies the leading zeros, since left_pad writes just the tail of each
  // coordinate.
  UncompressedPoint point{};
  point[0] = 0x04;
  auto coordinates = std::span(point).subspan(1);
  left_pad(x, coordinates.first(kCoordinateLength));
  left_pad(y, coordinates.last(kCoordinateLength));
  return point;
}

std::expected<EcdsaKeyPair, Error> EcdsaKeyPair::try_from(jwk::JwkEc jwk) {
  if (jwk.kty != jwk::KeyType::Ec) return std::unexpected(Error::wrong_key_type(jwk::KeyType::Ec));
  // A JWK without key_ops passes, while an empty list is refused because it doesn't hold "sign".
  if (jwk.key_ops && std::ranges::find(*jwk.key_ops, jwk::KeyOp::Sign) == jwk.key_ops->end()) {
    return std::unexpected(Error::key_operation_not_allowed(jwk::KeyOp::Sign));
  }
  if (!jwk.y) return std::unexpected(bad_fields());
  auto point = process_p256_public_key(jwk.x.bytes(), jwk.y->bytes());
  if (!point) return std::unexpected(std::move(point.error()));
  // This must come before left_pad below, which relies on `d` fitting the 32-byte scalar.
  if (jwk.d.bytes().size() > kCoordinateLength) return std::unexpected(bad_fields());

  zq_opaque_types::SecretBytes scalar(kCoordinateLength, 0);
  left_pad(jwk.d.bytes(), scalar);
  key_import::Key key_pair =
      import_key_pair(std::span<const std::uint8_t, kCoordinateLength>(scalar), *point);
  if (key_pair == nullptr) {
    // OpenSSL queues its failure reasons per thread; clearing them keeps a later call on this
    // thread from reporting these stale ones.
    ERR_clear_error();
    return std::unexpected(bad_fields());
  }
  return EcdsaKeyPair(std::move(jwk.kid), std::move(key_pair));
}

}  // namespace zq_crypto::ec
