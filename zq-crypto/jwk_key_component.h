#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/error.h"

namespace zq_crypto::jwk {

// The decoded bytes of one key component (zero bytes allowed). Its text form
// is unpadded base64url. The buffer, with its whole capacity, is wiped when
// the component is released.
class JwkKeyComponent {
 public:
  explicit JwkKeyComponent(zq_opaque_types::SecretBytes bytes) : bytes_(std::move(bytes)) {}
  explicit JwkKeyComponent(std::span<const std::uint8_t> bytes)
      : bytes_(bytes.begin(), bytes.end()) {}

  // Decodes base64url text (trailing "=" removed, non-zero trailing bits
  // dropped); fails with JwkBadEncoding.
  static std::expected<JwkKeyComponent, Error> try_from(std::string_view text);

  // A JSON string without escape sequences (else the invalid-type error
  // expecting "a borrowed string") holding base64url text (else the custom
  // error "JwkBadEncoding").
  static std::expected<JwkKeyComponent, zq_json::Error> deserialize(zq_json::Reader& reader);
  // The unpadded base64url text as a JSON string.
  zq_json::Value serialize() const {
    return zq_json::Value(std::string_view(JwkKeyComponent(*this).into_text()));
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // The unpadded base64url text; the component's bytes are wiped and
  // released afterwards.
  std::string into_text() &&;

  bool operator==(const JwkKeyComponent&) const = default;

 private:
  zq_opaque_types::SecretBytes bytes_;
};

}  // namespace zq_crypto::jwk
