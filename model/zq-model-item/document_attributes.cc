/*
 * Converts the attributes of an attached file between their JSON object and the struct, in both
 * directions. Loading puts up with missing or unreadable values except for the nonce, without
 * which there is no result. Writing changes the object it is given instead of building a new one,
 * and stores the hash and nonce as base64url text.
 */
#include "model/zq-model-item/document_attributes.h"

#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/json_access.h"
#include "model/zq-model-item/json_keys.h"

namespace zq_model_item::json {

std::optional<DocumentAttributes> load_document_attributes(const zq_json::Object& object,
                                                           ReadLog log) {
  zq_opaque_types::OpaqueString file_name = access::string_or_empty(object, "fileName");
  std::optional<zq_uuid::Uuid<zq_uuid::File>> document_id;
  if (const auto id = access::find_string(object, "documentId")) {
    document_id.emplace(*id);
  }
  // A size that does not read becomes 0, so 0 is no proof of an empty file.
  const std::uint64_t unencrypted_size = access::find_u64(object, "unencryptedSize").value_or(0);
  const std::uint64_t encrypted_size = access::find_u64(object, "encryptedSize").value_or(0);
  zq_encoding::Bytes integrity_hash =
      access::find_item_bytes<zq_encoding::Bytes>(object, "integrityHash")
          .value_or(zq_encoding::Bytes());
  // A missing nonce becomes zero bytes, which is neither 12 nor 16, so the one check below covers
  // missing and wrongly sized nonces alike.
  const zq_encoding::Bytes nonce_bytes =
      access::find_item_bytes<zq_encoding::Bytes>(object, "nonce").value_or(zq_encoding::Bytes());
  auto nonce = zq_crypto::aes_key::DecryptionNonce::try_from(nonce_bytes);
  // Leaves before the keys are loaded, so a bad key is not logged for attributes that are refused
  // anyway.
  if (!nonce) return std::nullopt;
  return DocumentAttributes{
      .file_name = std::move(file_name),
      .document_id = std::move(document_id),
      .unencrypted_size = unencrypted_size,
      .encrypted_size = encrypted_size,
      .integrity_hash = std::move(integrity_hash),
      .nonce = *nonce,
      .signing_key = load_signing_jwk(object, log),
      .encryption_key = load_encryption_jwk(object, log),
  };
}

void update_document_attributes(zq_json::Object& object, const DocumentAttributes& attributes) {
  update_json_str(object, "fileName", attributes.file_name.view());
  // An absent id removes the key, so an id from an earlier write cannot linger in the object.
  save_string(object, "documentId",
              attributes.document_id
                  ? std::optional<std::string_view>(attributes.document_id->text())
                  : std::nullopt);
  // Sizes are written even when 0, so attributes read without them gain both keys here.
  object.set("unencryptedSize", zq_json::Value(attributes.unencrypted_size));
  object.set("encryptedSize", zq_json::Value(attributes.encrypted_size));
  update_json_str(object, "integrityHash",
                  zq_encoding::base64url<std::string>(attributes.integrity_hash));
  update_json_str(object, "nonce", zq_encoding::base64url<std::string>(attributes.nonce.bytes()));
  save_signing_jwk(object, "signingKey", attributes.signing_key);
  save_encryption_jwk(object, "encryptionKey", attributes.encryption_key);
}

}  // namespace zq_model_item::json
