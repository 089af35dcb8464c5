#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/error.h"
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

  // Reads the object form (unknown keys skipped, a known key twice refused,
  // "cty", "kid", "enc" required) or the positional form (at least the first
  // three values, at most eight). Byte fields are base64url strings; text
  // that does not decode leaves the field absent.
  static std::expected<JweB, zq_json::Error> deserialize(zq_json::Reader& reader);
  // A whole text holding one JWE-B (only whitespace after it); errors carry
  // the position.
  static std::expected<JweB, zq_json::Error> from_json(std::string_view text);

  // A JWE-B read for opening: `header` without its data, and the data
  // decoded into a wiping buffer that the opening turns into the plaintext
  // in place (AesKey::decrypt_jwe_b).
  struct ForOpening;
  // Reads a whole text as from_json does, with the same outcomes.
  static std::expected<ForOpening, zq_json::Error> from_json_for_opening(std::string_view text);
  static std::expected<JweB, zq_json::Error> from_json_value(const zq_json::Value& value);
  // JSON null gives nothing.
  static std::expected<std::optional<JweB>, zq_json::Error> deserialize_optional(
      zq_json::Reader& reader);

  // The object with "cty", "kid", "enc", then those of "iv", "data", "alg",
  // "p2c", "p2s" that are present (never null). A Cek kid is a broken
  // invariant.
  zq_json::Value serialize() const;
  void write(zq_json::Writer& writer) const;
  // The compact JSON text.
  std::expected<std::string, EncDataError> to_json() const;

  JweB clone() const { return *this; }
  bool operator==(const JweB&) const = default;
};

struct JweB::ForOpening {
  JweB header;  // `data` absent
  std::optional<zq_opaque_types::SecretBytes> data;
};

}  // namespace zq_crypto::jwe_b
