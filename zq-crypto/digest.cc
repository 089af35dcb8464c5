/*
 * Hashes a byte span in one EVP_Digest call; failure or an unexpected length goes to unreachable,
 * so callers get no error to handle.
 */
#include "zq-crypto/digest.h"

#include <openssl/evp.h>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::digest {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != out.size()) {
    zq_unreachable::unreachable("SHA-256 digest failed");
  }
  return out;
}

}  // namespace zq_crypto::digest
