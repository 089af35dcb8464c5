#pragma once

#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

// OpenSSL handles shared by the RSA and P-256 key builders.
namespace zq_crypto::key_import {

struct FreeParamBuilder {
  void operator()(OSSL_PARAM_BLD* builder) const noexcept { OSSL_PARAM_BLD_free(builder); }
};
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, FreeParamBuilder>;

struct FreeKey {
  void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;

struct FreeKeyContext {
  void operator()(EVP_PKEY_CTX* ctx) const noexcept { EVP_PKEY_CTX_free(ctx); }
};
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, FreeKeyContext>;

// The key pair of type `type` ("RSA", "EC") from the parameters pushed onto
// `builder`, or null when OpenSSL refuses them. Private values pushed as
// BIGNUMs flagged secure are kept in a block that is wiped when freed.
Key import_key_pair(const char* type, OSSL_PARAM_BLD* builder);

}  // namespace zq_crypto::key_import
