/*
 * Builds signed v4.public tokens. The signing function checks that the two halves of the secret
 * key belong together, signs the length-prefixed encoding of header, message, footer and implicit
 * assertion, then assembles the token text from the header, the encoded body and an optional
 * footer. The implicit assertion affects the signature but is not written into the token.
 */
#include "throttle-token/paseto_v4_public.h"

#include <openssl/crypto.h>

#include <array>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "throttle-token/ed25519.h"

namespace zq_throttle_token::paseto {
namespace {

void append_le64(std::string& out, std::uint64_t value) {
  // Clears bit 63, so the encoded number also fits a signed 64-bit integer.
  value &= ~(std::uint64_t{1} << 63);
  for (int i = 0; i < 8; ++i) {
    // Lowest byte first: 258 is written as 02 01 followed by six zero bytes.
    out.push_back(static_cast<char>(value & 0xff));
    value >>= 8;
  }
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string_view paseto_error_text(PasetoError error) {
  switch (error) {
    case PasetoError::InvalidSecretKey:
      return "invalid secret key";
    case PasetoError::SigningFailed:
      return "signing failed";
  }
  return "unknown error";
}

void format_loggable(std::string& out, PasetoError error) { out += paseto_error_text(error); }

// The length before each piece fixes where it ends, so "ab","c" and "a","bc" encode differently
// although their joined text is the same.
std::string pre_auth_encode(std::span<const std::string_view> pieces) {
  std::string out;
  append_le64(out, pieces.size());
  for (std::string_view piece : pieces) {
    append_le64(out, piece.size());
    out += piece;
  }
  return out;
}

std::expected<std::string, PasetoError> sign_v4_public(
    std::span<const std::uint8_t, kSecretKeySize> secret_key, std::string_view message,
    std::string_view footer, std::string_view implicit_assertion) {
  auto seed = secret_key.first<ed25519::kSeedSize>();
  auto stated_public_key = secret_key.last<ed25519::kPublicKeySize>();
  std::optional<ed25519::PublicKey> public_key = ed25519::public_key_from_seed(seed);
  if (!public_key) return std::unexpected(PasetoError::InvalidSecretKey);
  // Compares in constant time. A public half that does not match the seed is refused before
  // anything is signed.
  if (CRYPTO_memcmp(public_key->data(), stated_public_key.data(), public_key->size()) != 0) {
    return std::unexpected(PasetoError::InvalidSecretKey);
  }

  // The order is part of what is signed; empty pieces stay in the list and are encoded with length
  // zero, so the count is 4 for each token.
  const std::array<std::string_view, 4> pieces = {kV4PublicHeader, message, footer,
                                                  implicit_assertion};
  std::optional<ed25519::Signature> signature = ed25519::sign(seed, pre_auth_encode(pieces));
  if (!signature) return std::unexpected(PasetoError::SigningFailed);

  std::vector<std::uint8_t> body(message.begin(), message.end());
  // Message and signature are joined before encoding, so they form one base64url run, with the
  // signature as its last 64 bytes.
  body.insert(body.end(), signature->begin(), signature->end());
  std::string token(kV4PublicHeader);
  token += zq_encoding::base64url<std::string>(body);
  if (!footer.empty()) {
    token += '.';
    token += zq_encoding::base64url<std::string>(as_bytes(footer));
  }
  return token;
}

}  // namespace zq_throttle_token::paseto
