#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/ids/uuid.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-encoding/encoding.h"
#include "model/zq-model-item/json_keys.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/item_document_keys.h"

namespace zq_model_item {

// A file attached to an item: under the details' "documentAttributes" and
// as the value of a "file" section field.
struct DocumentAttributes {
  zq_opaque_types::OpaqueString file_name;
  std::optional<zq_uuid::Uuid<zq_uuid::File>> document_id;
  std::uint64_t unencrypted_size = 0;
  std::uint64_t encrypted_size = 0;
  zq_encoding::Bytes integrity_hash;
  zq_crypto::aes_key::DecryptionNonce nonce;
  std::optional<zq_crypto::keys::ItemDocumentSigningKey> signing_key;
  std::optional<zq_crypto::keys::ItemDocumentEncryptionKey> encryption_key;
};

namespace json {

// Reads an attributes object; nothing when its "nonce" is missing, not
// decodable, or not 12 or 16 bytes long. A key object that does not load
// is left out without failing the attributes (logged with ReadLog::Report). Never
// fails.
std::optional<DocumentAttributes> load_document_attributes(const zq_json::Object& object,
                                                           ReadLog log);

// Writes the attributes into `object`: "fileName", "documentId" (or its
// removal), "unencryptedSize", "encryptedSize", "integrityHash", "nonce",
// "signingKey" and "encryptionKey" (or their removal), in that order.
void update_document_attributes(zq_json::Object& object, const DocumentAttributes& attributes);

}  // namespace json
}  // namespace zq_model_item
