#include "zq-crypto/kdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::kdf {
namespace {

constexpr std::size_t kOutputLength = 32;

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

EVP_KDF* hkdf_algorithm() {
  static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  if (kdf == nullptr) zq_unreachable::unreachable("HKDF is not available");
  return kdf;
}

// OpenSSL takes a null pointer for "not given", so an empty span must still
// point somewhere.
void* octets(std::span<const std::uint8_t> bytes) {
  static std::uint8_t empty = 0;
  return bytes.empty() ? &empty : const_cast<std::uint8_t*>(bytes.data());
}

}  // namespace

zq_opaque_types::SecretBytes hkdf256(std::span<const std::uint8_t> ikm,
                                     std::span<const std::uint8_t> info,
                                     std::span<const std::uint8_t> salt) {
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(hkdf_algorithm()));
  if (!ctx) zq_unreachable::unreachable("HKDF context allocation failed");

  char digest[] = "SHA256";
  OSSL_PARAM params[5];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, octets(ikm), ikm.size());
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, octets(info), info.size());
  // Without a salt HKDF extracts with the all-zero salt, which gives the
  // same key as a salt of zero length.
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, octets(salt), salt.size());
  }
  params[n] = OSSL_PARAM_construct_end();

  zq_opaque_types::SecretBytes out(kOutputLength, 0);
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    zq_unreachable::unreachable("HKDF-SHA256 derivation failed");
  }
  return out;
}

}  // namespace zq_crypto::kdf
