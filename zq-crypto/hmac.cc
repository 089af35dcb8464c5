#include "zq-crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::hmac {
namespace {

EVP_MAC* hmac_algorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac == nullptr) zq_unreachable::unreachable("HMAC is not available");
  return mac;
}

struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
using MacCtx = std::unique_ptr<EVP_MAC_CTX, MacCtxFree>;

}  // namespace

// A context initialised with the key; every signature works on a duplicate.
struct HmacSha256Key::Prepared {
  MacCtx ctx;
};

HmacSha256Key::HmacSha256Key(std::span<const std::uint8_t> key) {
  MacCtx ctx(EVP_MAC_CTX_new(hmac_algorithm()));
  if (!ctx) zq_unreachable::unreachable("HMAC context allocation failed");
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // A null key means "keep the previous key" to the library, so the empty
  // key is passed as a valid pointer with length zero.
  static const std::uint8_t empty = 0;
  const std::uint8_t* key_data = key.empty() ? &empty : key.data();
  if (EVP_MAC_init(ctx.get(), key_data, key.size(), params) != 1) {
    zq_unreachable::unreachable("HMAC-SHA256 key setup failed");
  }
  prepared_ = std::make_shared<const Prepared>(Prepared{std::move(ctx)});
}

HmacSha256Tag HmacSha256Key::sign(std::span<const std::uint8_t> message) const {
  MacCtx ctx(EVP_MAC_CTX_dup(prepared_->ctx.get()));
  HmacSha256Tag tag{};
  std::size_t length = 0;
  if (!ctx || EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), tag.data(), &length, tag.size()) != 1 || length != tag.size()) {
    zq_unreachable::unreachable("HMAC-SHA256 failed");
  }
  return tag;
}

}  // namespace zq_crypto::hmac
