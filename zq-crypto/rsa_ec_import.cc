/*
 * Turns a filled parameter builder into an OpenSSL key pair, by way of a parameter array and a key
 * context that are both freed on every return path.
 */
#include "zq-crypto/rsa_ec_import.h"

namespace zq_crypto::key_import {
namespace {

struct FreeParams {
  void operator()(OSSL_PARAM* params) const noexcept { OSSL_PARAM_free(params); }
};

}  // namespace

Key import_key_pair(const char* type, OSSL_PARAM_BLD* builder) {
  std::unique_ptr<OSSL_PARAM, FreeParams> params(OSSL_PARAM_BLD_to_param(builder));
  KeyContext ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (params == nullptr || ctx == nullptr || EVP_PKEY_fromdata_init(ctx.get()) != 1) {
    return nullptr;
  }
  // OpenSSL allocates the key into this raw pointer; the returned Key takes ownership.
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) return nullptr;
  return Key(key);
}

}  // namespace zq_crypto::key_import
