#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

// Ed25519 (RFC 8032) over OpenSSL, for seeds held by the caller.
namespace zq_throttle_token::ed25519 {

inline constexpr std::size_t kSeedSize = 32;
inline constexpr std::size_t kPublicKeySize = 32;
inline constexpr std::size_t kSignatureSize = 64;

using PublicKey = std::array<std::uint8_t, kPublicKeySize>;
using Signature = std::array<std::uint8_t, kSignatureSize>;

// The public key that belongs to `seed`; nothing if the primitive fails.
std::optional<PublicKey> public_key_from_seed(std::span<const std::uint8_t, kSeedSize> seed);

// The signature of `message` with the key of `seed`; nothing if the
// primitive fails. The key object made from the seed is freed before return.
std::optional<Signature> sign(std::span<const std::uint8_t, kSeedSize> seed,
                              std::string_view message);

}  // namespace zq_throttle_token::ed25519
