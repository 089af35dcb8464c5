/*
 * Builds RSA private keys from JWK components and decrypts OAEP blobs with them. Construction runs
 * one way: the JWK's bytes become big integers, their sizes and mutual relations are checked, and
 * only then does OpenSSL receive them and hand back a key handle. The JWK's algorithm is reduced
 * to a digest choice, which decryption later turns back into the algorithm a blob must name.
 * Decryption only reads the finished key pair and makes its own OpenSSL context per call.
 */
#include "zq-crypto/rsa.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <string>
#include <utility>

#include "zq-crypto/rsa_ec_import.h"
#include "zq-crypto/srp_bignum.h"

namespace zq_crypto::rsa {
namespace {

// The big-integer wrappers of the SRP module serve here too: the private
// components are secrets, handled through constant-time paths and wiped.
using srp::BigContext;
using srp::SecretBigUint;

constexpr int kMinModulusBits = 2048;
constexpr int kMaxModulusBits = 8192;
constexpr int kMaxPublicExponentBits = 33;

using key_import::KeyContext;

// Lives only while from_jwk checks and imports the key. The conversion itself judges nothing, so
// check_components must run before the values reach OpenSSL.
struct Components {
  SecretBigUint n, e, d, p, q, dp, dq, qi;

  explicit Components(const jwk::JwkRsa& jwk)
      : n(SecretBigUint::from_bytes(jwk.n.bytes())),
        e(SecretBigUint::from_bytes(jwk.e.bytes())),
        d(SecretBigUint::from_bytes(jwk.d.bytes())),
        p(SecretBigUint::from_bytes(jwk.p.bytes())),
        q(SecretBigUint::from_bytes(jwk.q.bytes())),
        dp(SecretBigUint::from_bytes(jwk.dp.bytes())),
        dq(SecretBigUint::from_bytes(jwk.dq.bytes())),
        qi(SecretBigUint::from_bytes(jwk.qi.bytes())) {}
};

Error invalid(std::string_view reason) {
  return Error::rsa_invalid_public_key(std::string(reason));
}

// True when `exponent` mod (`prime` - 1) equals `expected`.
bool is_crt_exponent(const BIGNUM* exponent, const BIGNUM* prime, const BIGNUM* expected,
                     BN_CTX* ctx) {
  SecretBigUint prime_minus_one, reduced;
  // A failed operation gives false like a mismatch does, so the caller refuses the key either way.
  // For example, exponent 27 and prime 11 reduce to 27 mod 10 = 7.
  if (BN_sub(prime_minus_one.get(), prime, BN_value_one()) != 1 ||
      BN_mod(reduced.get(), exponent, prime_minus_one.get(), ctx) != 1) {
    return false;
  }
  return BN_cmp(reduced.get(), expected) == 0;
}

// OpenSSL takes any components and decrypts through the CRT values without
// checking them against n and d, so a key that does not hang together is
// refused here, with arithmetic far cheaper than a trial decryption.
std::expected<void, Error> check_components(const Components& c) {
  const int modulus_bits = BN_num_bits(c.n.get());
  if (modulus_bits < kMinModulusBits) return std::unexpected(invalid(reasons::kTooSmall));
  if (modulus_bits > kMaxModulusBits) return std::unexpected(invalid(reasons::kTooLarge));
  // Zero is not odd, so after the parity test the comparison with 3 has only the value 1 left to
  // exclude. The common exponent 65537 has 17 bits and passes.
  if (BN_num_bits(c.e.get()) > kMaxPublicExponentBits || !BN_is_odd(c.e.get()) ||
      BN_get_word(c.e.get()) < 3) {
    return std::unexpected(invalid(reasons::kInvalidComponent));
  }
  // Factors of 0 or 1 must be refused before the CRT checks below, which divide by p - 1 and q -
  // 1.
  if (BN_cmp(c.p.get(), BN_value_one()) <= 0 || BN_cmp(c.q.get(), BN_value_one()) <= 0 ||
      BN_is_zero(c.d.get())) {
    return std::unexpected(invalid(reasons::kInvalidComponent));
  }

  BigContext ctx;
  SecretBigUint product;
  if (BN_mul(product.get(), c.p.get(), c.q.get(), ctx.get()) != 1) {
    return std::unexpected(invalid(reasons::kUnexpectedError));
  }
  // A small consistent set is p = 11, q = 5, n = 55, d = 27, with dp = 27 mod 10 = 7 and dq = 27
  // mod 4 = 3. The bound qi < p is needed because the modular product below would accept qi + p
  // just as well as qi.
  if (BN_cmp(product.get(), c.n.get()) != 0 || BN_cmp(c.d.get(), c.n.get()) >= 0 ||
      !is_crt_exponent(c.d.get(), c.p.get(), c.dp.get(), ctx.get()) ||
      !is_crt_exponent(c.d.get(), c.q.get(), c.dq.get(), ctx.get()) ||
      BN_cmp(c.qi.get(), c.p.get()) >= 0) {
    return std::unexpected(invalid(reasons::kInconsistentComponents));
  }
  SecretBigUint inverse_check;
  // With the same small numbers qi is 9, since 9 * 5 = 45 = 4 * 11 + 1.
  if (BN_mod_mul(inverse_check.get(), c.qi.get(), c.q.get(), c.p.get(), ctx.get()) != 1 ||
      !BN_is_one(inverse_check.get())) {
    return std::unexpected(invalid(reasons::kInconsistentComponents));
  }
  return {};
}

key_import::Key import_key_pair(const Components& c) {
  key_import::ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (builder == nullptr) return nullptr;
  const std::pair<const char*, const BIGNUM*> values[] = {
      {OSSL_PKEY_PARAM_RSA_N, c.n.get()},          {OSSL_PKEY_PARAM_RSA_E, c.e.get()},
      {OSSL_PKEY_PARAM_RSA_D, c.d.get()},          {OSSL_PKEY_PARAM_RSA_FACTOR1, c.p.get()},
      {OSSL_PKEY_PARAM_RSA_FACTOR2, c.q.get()},    {OSSL_PKEY_PARAM_RSA_EXPONENT1, c.dp.get()},
      {OSSL_PKEY_PARAM_RSA_EXPONENT2, c.dq.get()}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, c.qi.get()},
  };
  // The builder keeps pointers to these numbers until the parameter array is made, so `c` must
  // outlive the shared import call below.
  for (const auto& [name, value] : values) {
    if (OSSL_PARAM_BLD_push_BN(builder.get(), name, value) != 1) return nullptr;
  }
  return key_import::import_key_pair("RSA", builder.get());
}

std::optional<OaepHash> oaep_hash_for(jwk::KeyAlgorithm alg) {
  // An algorithm without an OAEP digest leaves the result empty, which from_jwk reports as
  // WrongKeyType.
  switch (alg) {
    case jwk::KeyAlgorithm::RsaOaep:
      return OaepHash::Sha1;
    case jwk::KeyAlgorithm::RsaOaep256:
      return OaepHash::Sha256;
    case jwk::KeyAlgorithm::A256Gcm:
      break;
  }
  return std::nullopt;
}

}  // namespace

// key_ops_ is copied from the member jwk_, because the parameter has already been moved from. This
// relies on jwk_ being declared before key_ops_: members are initialised in declaration order.
RsaKeyPair::RsaKeyPair(keys::KeyId kid, jwk::JwkRsa jwk, OaepHash oaep_hash,
                       key_import::Key key_pair)
    : kid_(std::move(kid)),
      jwk_(std::move(jwk)),
      key_ops_(jwk_.key_ops),
      oaep_hash_(oaep_hash),
      key_pair_(std::move(key_pair)) {}

std::expected<RsaKeyPair, Error> RsaKeyPair::from_jwk(jwk::JwkRsa jwk) {
  key_import::Key key_pair;
  {
    // Destroyed at the end of this block, so the separate copies of the private numbers are gone
    // before the remaining steps. key_pair is declared outside to survive it.
    Components components(jwk);
    if (auto checked = check_components(components); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    key_pair = import_key_pair(components);
  }
  if (key_pair == nullptr) {
    // Empties this thread's OpenSSL error queue, so that later code does not take this failure for
    // its own.
    ERR_clear_error();
    return std::unexpected(invalid(reasons::kUnexpectedError));
  }
  auto oaep_hash = oaep_hash_for(jwk.alg);
  if (!oaep_hash) return std::unexpected(Error::wrong_key_type(jwk::KeyType::Rsa));
  // Copied ahead of the call: argument evaluation order is unspecified, so reading jwk.kid next to
  // std::move(jwk) could find it already moved from.
  keys::KeyId kid = jwk.kid;
  return RsaKeyPair(std::move(kid), std::move(jwk), *oaep_hash, std::move(key_pair));
}

jwk::KeyAlgorithm RsaKeyPair::alg() const {
  // The inverse of oaep_hash_for, so the algorithm need not be stored separately.
  return oaep_hash_ == OaepHash::Sha1 ? jwk::KeyAlgorithm::RsaOaep : jwk::KeyAlgorithm::RsaOaep256;
}

std::expected<zq_opaque_types::SecretBytes, Error> RsaKeyPair::decrypt(
    const jwe_b::JweB& blob) const {
  // An absent key_ops list permits decryption, while a present but empty one forbids it.
  if (key_ops_ && std::ranges::find(*key_ops_, jwk::KeyOp::Decrypt) == key_ops_->end()) {
    return std::unexpected(Error::key_operation_not_allowed(jwk::KeyOp::Decrypt));
  }
  auto failed = [&] {
    return std::unexpected(Error::rsa_decrypt_failed(kid_, blob.kid, blob.enc));
  };
  // Tested before the data, so a blob for another key gives RsaDecryptFailed even when it also
  // lacks `data`.
  if (!(blob.kid == kid_) || blob.enc != alg()) return failed();
  if (!blob.data) return std::unexpected(Error(Error::Kind::InvalidDataToDecrypt));

  const EVP_MD* digest = oaep_hash_ == OaepHash::Sha1 ? EVP_sha1() : EVP_sha256();
  KeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_pair_.get(), nullptr));
  const auto& data = *blob.data;
  std::size_t length = 0;
  // Padding and digests can be set only after the init call. The last call has no output buffer
  // and yields just an upper bound: 256 bytes for a 2048-bit key, although OAEP with SHA-256
  // leaves at most 256 - 2 * 32 - 2 = 190 for the plaintext.
  if (ctx == nullptr || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), digest) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), digest) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, data.data(), data.size()) != 1) {
    ERR_clear_error();
    return failed();
  }
  zq_opaque_types::SecretBytes plaintext(length, 0);
  // `length` goes in as the buffer's capacity and comes out as the true plaintext size, so the
  // resize below cuts off the unused tail.
  if (EVP_PKEY_decrypt(ctx.get(), plaintext.data(), &length, data.data(), data.size()) != 1) {
    ERR_clear_error();
    return failed();
  }
  plaintext.resize(length);
  return plaintext;
}

}  // namespace zq_crypto::rsa
