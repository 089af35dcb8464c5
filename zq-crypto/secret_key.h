#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/ids/uuid.h"
#include "foundation/json/reader.h"
#include "foundation/opaque/opaque_string.h"
#include "zq-crypto/secret_key_error.h"

namespace zq_crypto::secret_key {

// The account's secret key: version, account key id and the secret
// characters, all upper case from the key alphabet
// "23456789ABCDEFGHJKLMNPQRSTVWXYZ". The secret is wiped on release.
class SecretKey {
 public:
  // Tries version "A2" with a 25-character secret, then "A3" with 26, then
  // any two characters with 26; the last attempt's error is the result.
  // `text` is wiped on return when it was taken over.
  static std::expected<SecretKey, SecretKeyError> try_from(zq_opaque_types::OpaqueString&& text);
  static std::expected<SecretKey, SecretKeyError> try_from(
      const zq_opaque_types::OpaqueString& text);

  // A JSON string; one longer than 4 bytes ending in "obfus" is unmasked
  // first (custom error "secret key was not encoded correctly" when that
  // fails); a key that does not parse fails with the custom error
  // "secret key was the wrong length" (or "unrecognized secret key version").
  static std::expected<SecretKey, zq_json::Error> deserialize(zq_json::Reader& reader);

  const std::string& version() const { return version_; }
  const zq_uuid::Uuid<zq_uuid::AccountKey>& account_key_id() const { return account_key_id_; }
  std::string_view secret() const { return secret_.view(); }

 private:
  SecretKey(std::string version, zq_uuid::Uuid<zq_uuid::AccountKey> account_key_id,
            zq_opaque_types::OpaqueString secret)
      : version_(std::move(version)),
        account_key_id_(std::move(account_key_id)),
        secret_(std::move(secret)) {}

  friend std::expected<SecretKey, SecretKeyError> try_parse(std::string_view, std::string_view,
                                                            std::size_t);

  std::string version_;
  zq_uuid::Uuid<zq_uuid::AccountKey> account_key_id_;
  zq_opaque_types::OpaqueString secret_;
};

// Normalises `text` (a-z to A-Z, every character outside the key alphabet
// dropped) and splits it into a version of `expected_version`'s length (2
// when empty), a 6-character account key id and a `secret_length`-character
// secret. WrongLength carries the normalised length; UnrecognizedVersion
// the version found.
std::expected<SecretKey, SecretKeyError> try_parse(std::string_view text,
                                                   std::string_view expected_version,
                                                   std::size_t secret_length);

namespace obfuscation {

// Reverses the program's own masking of a stored key: "<hex>obfus", each
// decoded byte (the first 149 only) XORed with the mask, each result taken
// as the character with that code (0 to 255, written as UTF-8). Nothing when
// the marker is missing or the hex does not decode.
std::optional<zq_opaque_types::OpaqueString> deobfuscate(std::string_view stored);

}  // namespace obfuscation

}  // namespace zq_crypto::secret_key
