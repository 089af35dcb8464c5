#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zq_crypto::digest {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-4) of `bytes`. Never fails.
Sha256Digest sha256(std::span<const std::uint8_t> bytes);

}  // namespace zq_crypto::digest
