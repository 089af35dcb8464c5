#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// Signing of PASETO version 4 public tokens (Ed25519).
namespace zq_throttle_token::paseto {

// Why a token could not be signed. Carries no key material.
enum class PasetoError : std::uint8_t {
  // The 64-byte secret key is not an Ed25519 seed followed by its own
  // public key.
  InvalidSecretKey,
  // The signature primitive failed.
  SigningFailed,
};

// "invalid secret key" or "signing failed".
std::string_view paseto_error_text(PasetoError error);
void format_loggable(std::string& out, PasetoError error);

inline constexpr std::size_t kSecretKeySize = 64;
inline constexpr std::string_view kV4PublicHeader = "v4.public.";

// Pre-authentication encoding: the number of pieces, then each piece's
// length followed by the piece, every number as 64-bit little-endian with
// its top bit cleared.
std::string pre_auth_encode(std::span<const std::string_view> pieces);

// "v4.public." + base64url(message || signature), then "." + base64url(footer)
// when the footer is not empty. The signature is Ed25519 over the
// pre-authentication encoding of the header, the message, the footer and the
// implicit assertion. `secret_key` is the seed followed by the public key;
// the caller wipes it.
std::expected<std::string, PasetoError> sign_v4_public(
    std::span<const std::uint8_t, kSecretKeySize> secret_key, std::string_view message,
    std::string_view footer, std::string_view implicit_assertion);

}  // namespace zq_throttle_token::paseto
