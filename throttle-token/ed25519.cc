/*
 * Derives Ed25519 public keys and signatures from a 32-byte seed through OpenSSL's EVP interface.
 * Both public functions build a fresh key object from the seed, so no state survives between
 * calls. Owning pointers release the OpenSSL objects on each return path, and a failed OpenSSL
 * call becomes an empty optional.
 */
#include "throttle-token/ed25519.h"

#include <openssl/evp.h>

#include <memory>

namespace zq_throttle_token::ed25519 {
namespace {

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// The result is null when OpenSSL cannot build the key, so callers test it before use.
PkeyPtr key_from_seed(std::span<const std::uint8_t, kSeedSize> seed) {
  return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
}

}  // namespace

std::optional<PublicKey> public_key_from_seed(std::span<const std::uint8_t, kSeedSize> seed) {
  PkeyPtr key = key_from_seed(seed);
  if (!key) return std::nullopt;
  PublicKey public_key{};
  // In-out argument: it goes in as the buffer's capacity and comes back as the number of bytes
  // written, which must still be 32.
  std::size_t length = public_key.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) != 1 ||
      length != public_key.size()) {
    return std::nullopt;
  }
  return public_key;
}

std::optional<Signature> sign(std::span<const std::uint8_t, kSeedSize> seed,
                              std::string_view message) {
  PkeyPtr key = key_from_seed(seed);
  if (!key) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
  // The digest argument stays null because Ed25519 does its own hashing, and OpenSSL rejects a
  // separate digest for it.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::nullopt;
  }
  Signature signature{};
  std::size_t length = signature.size();
  // Ed25519 works only through the one-shot call in OpenSSL; the message cannot be fed in pieces
  // with update calls.
  if (EVP_DigestSign(ctx.get(), signature.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != signature.size()) {
    return std::nullopt;
  }
  return signature;
}

}  // namespace zq_throttle_token::ed25519
