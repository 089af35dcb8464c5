#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace zq_crypto::hmac {

using HmacSha256Tag = std::array<std::uint8_t, 32>;

// An HMAC-SHA256 key (RFC 2104), prepared once. Keys of any length are
// accepted, the empty key included; keys longer than the 64-byte block are
// hashed first. The key lives only inside the prepared state, which the
// primitives library wipes on release. Immutable: `sign` may run on several
// threads at once; copies share the prepared state.
class HmacSha256Key {
 public:
  explicit HmacSha256Key(std::span<const std::uint8_t> key);

  HmacSha256Tag sign(std::span<const std::uint8_t> message) const;

 private:
  struct Prepared;
  std::shared_ptr<const Prepared> prepared_;
};

}  // namespace zq_crypto::hmac
