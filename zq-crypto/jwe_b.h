#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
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
  // The same from a text in a wiping buffer, which it takes over: "data" is
  // decoded into the front of that buffer, which becomes the blob's data,
  // so that the text, the ciphertext and the plaintext take one buffer
  // between them. A long plain base64url "data" is decoded as it is read,
  // its symbols read once; other data once the whole text has read.
  static std::expected<ForOpening, zq_json::Error> from_json_for_opening(
      zq_opaque_types::SecretBytes text);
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

class BlobStore;

// A JWE-B read into a BlobStore (StoredJweB::deserialize): what opening
// looks at, its byte fields held by the store. "alg", "p2c" and "p2s" are
// checked as JweB reads them, and dropped. Plain data: only meaningful with
// the store it was read into.
class StoredJweB {
 public:
  // Reads one blob as JweB::deserialize does, with the same outcomes, its
  // byte fields and key id into `store`.
  static std::expected<StoredJweB, zq_json::Error> deserialize(zq_json::Reader& reader,
                                                               BlobStore& store);

  // The blob that deserialize reads from an object of plain string fields
  // (no escapes) with these values; "iv" and "data" decoded (nullopt when
  // absent, null or not decodable), their bytes kept where they are (they
  // must outlive the blob), the key id in `store`.
  struct Fields {
    std::string_view cty, kid;
    jwk::KeyAlgorithm enc;
    std::optional<std::span<const std::uint8_t>> iv, data;
  };
  static StoredJweB from_fields(const Fields& fields, BlobStore& store);
  // The same blob with these bytes for "iv" and "data" (as in Fields).
  StoredJweB with_bytes(std::optional<std::span<const std::uint8_t>> iv,
                        std::optional<std::span<const std::uint8_t>> data) const;

  // The blob for opening (AesKey::decrypt_jwe_b), its data copied into
  // `buffer`, whose storage is thus used again. A "cty" other than
  // kContentType comes out as the empty text.
  JweB::ForOpening for_opening(const BlobStore& store, zq_opaque_types::SecretBytes buffer) const;

  // The length of its data (for AES-GCM the ciphertext and its tag); 0
  // without data.
  std::size_t data_length() const { return data_length_; }

 private:
  const std::uint8_t* iv_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::uint32_t iv_length_ = 0;
  std::uint32_t data_length_ = 0;
  std::uint32_t kid_ = 0;  // index of the store's key id
  jwk::KeyAlgorithm enc_{};
  bool cty_is_content_type_ = false;  // "cty" is kContentType
  bool has_iv_ = false;
  bool has_data_ = false;
};

// Storage for many JWE-B objects read one after another (the encrypted
// overviews of a listing) and for short texts that go with them: bytes are
// appended in chunks and never move, so views into them stay valid for the
// life of the store, moves included. Not wiping: for ciphertext and
// identifiers, never for secrets.
class BlobStore {
 public:
  // `size` new bytes, uninitialised.
  std::span<std::uint8_t> append(std::size_t size);
  // Gives back the last `size` bytes appended.
  void drop_last(std::size_t size) { used_ -= size; }
  // A copy of `text` in the store.
  std::string_view keep(std::string_view text);
  // The index of the key id of `text` (keys::KeyId::from_cow); blobs that
  // name the same key share one.
  std::uint32_t key_id(std::string_view text);
  const keys::KeyId& key_id_at(std::uint32_t index) const { return key_ids_[index]; }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;

  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::size_t used_ = 0;      // bytes used in the last chunk
  std::size_t capacity_ = 0;  // size of the last chunk
  std::vector<keys::KeyId> key_ids_;
};

}  // namespace zq_crypto::jwe_b
