#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zq-crypto/jwk_enums.h"
#include "zq-crypto/key_id.h"

namespace zq_crypto::jwe_b {

// Content type of every blob this library makes.
inline constexpr std::string_view kContentType = "q4+jwk+json";

// The JSON envelope of an encrypted value. Fields in their JSON order.
// `alg`, `p2c` and `p2s` are carried unchanged and never used. Copies are
// deep, except the key id's shared text.
struct JweB {
  std::string cty;
  keys::KeyId kid;
  jwk::KeyAlgorithm enc;
  std::optional<std::vector<std::uint8_t>> iv;
  std::optional<std::vector<std::uint8_t>> data;  // for AES-GCM: ciphertext then 16-byte tag
  std::optional<std::string> alg;
  std::optional<std::uint32_t> p2c;
  std::optional<std::vector<std::uint8_t>> p2s;

  JweB clone() const { return *this; }
  bool operator==(const JweB&) const = default;
};

}  // namespace zq_crypto::jwe_b
