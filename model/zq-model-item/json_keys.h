#pragma once

#include <optional>
#include <string_view>

#include "foundation/json/value.h"
#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/item_document_keys.h"
#include "zq-crypto/jwk_enums.h"
#include "zq-crypto/key_id.h"

// The encryption and signing keys of an item's icon or document, stored as
// JWK objects inside the item's JSON.
namespace zq_model_item::json {

// Whether a reader logs what it cannot read: readers that run each time a
// value is asked for stay quiet, the log records being made when the item is
// read.
enum class Unreadable { kLog, kQuiet };

// The parts of one stored key object.
struct JwkParts {
  zq_crypto::keys::KeyId kid;
  zq_crypto::jwk::KeyAlgorithm alg;
  zq_opaque_types::SecretBytes key;  // wiped on release
};

// Reads the key object under `key_name`: nothing (unlogged) when it is not an
// object; nothing with a warning naming `key_name` when its "alg" is not one
// of the key algorithms, its "kid" not a string, or its "k" not a string in
// base64url or standard base64 (the warning left out with kQuiet). Other
// members are not read.
std::optional<JwkParts> load_jwk_parts(const zq_json::Object& object, std::string_view key_name,
                                       Unreadable unreadable = Unreadable::kLog);

// The key under "encryptionKey"; nothing (unlogged) when its parts do not
// make an AES-256-GCM key.
std::optional<zq_crypto::keys::ItemDocumentEncryptionKey> load_encryption_jwk(
    const zq_json::Object& object, Unreadable unreadable = Unreadable::kLog);
// The key under "signingKey"; its algorithm must read but is not used.
std::optional<zq_crypto::keys::ItemDocumentSigningKey> load_signing_jwk(
    const zq_json::Object& object, Unreadable unreadable = Unreadable::kLog);

// Some: sets `key_name` to the key's JWK object; nothing: removes it. A key
// without a text key id is a broken invariant.
void save_encryption_jwk(zq_json::Object& object, std::string_view key_name,
                         const std::optional<zq_crypto::keys::ItemDocumentEncryptionKey>& key);
void save_signing_jwk(zq_json::Object& object, std::string_view key_name,
                      const std::optional<zq_crypto::keys::ItemDocumentSigningKey>& key);

}  // namespace zq_model_item::json
