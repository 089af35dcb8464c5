#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

// Cryptographically secure random bytes from the operating system. No state,
// no locks; every function may run on any thread.
namespace zq_random {

// The random source failed. Carries no detail: the system's error is dropped.
struct RandomError {
  bool operator==(const RandomError&) const = default;
};

// Fills every byte of `buffer` from the operating system's random source.
// On failure the buffer's contents are unspecified.
std::expected<void, RandomError> random_fill(std::span<std::uint8_t> buffer);

// A new buffer of `length` random bytes (empty for 0). `Bytes` may be a
// wiping container for secrets; on failure the buffer is released.
template <typename Bytes = std::vector<std::uint8_t>>
std::expected<Bytes, RandomError> random_vec(std::size_t length) {
  Bytes bytes(length, 0);
  auto filled = random_fill(std::span<std::uint8_t>(bytes.data(), bytes.size()));
  if (!filled) return std::unexpected(filled.error());
  return bytes;
}

// A uniformly drawn value from 0 to n - 1. Fails for n of 0 or 1 without
// drawing anything.
std::expected<std::uint32_t, RandomError> random_u32_n(std::uint32_t n);

}  // namespace zq_random
