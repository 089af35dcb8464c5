/*
 * Converts between JWK objects in an item's JSON and the typed encryption and signing keys. Both
 * loaders go through load_jwk_parts, which checks the members and decodes the bytes, and then let
 * the key type's construct_from_item build the key. Both savers either remove the entry or go
 * through set_jwk, which refuses one kind of key id. Loading fixes the entry names, while saving
 * takes them from the caller.
 */
#include "model/zq-model-item/json_keys.h"

#include <string>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item::json {
namespace {

void set_jwk(zq_json::Object& object, std::string_view key_name, const zq_crypto::jwk::Jwk& jwk,
             const char* failure) {
  // The check comes before the write, so a key with a Cek id throws and leaves `object` as it was.
  if (jwk.kid.kind() == zq_crypto::keys::KeyId::Kind::Cek) {
    throw zq_unreachable::InternalError(failure);
  }
  object.set(std::string(key_name), jwk.serialize());
}

}  // namespace

std::optional<JwkParts> load_jwk_parts(const zq_json::Object& object, std::string_view key_name,
                                       ReadLog log) {
  const zq_json::Object* jwk = access::find_object(object, key_name);
  if (jwk == nullptr) return std::nullopt;

  const std::optional<std::string_view> alg_name = access::find_string(*jwk, "alg");
  std::optional<zq_crypto::jwk::KeyAlgorithm> alg =
      alg_name ? zq_crypto::jwk::enum_named<zq_crypto::jwk::KeyAlgorithm>(*alg_name) : std::nullopt;
  // An "alg" that is missing, not a string or not a known name ends here alike, since each leaves
  // `alg` empty.
  if (!alg) {
    if (log == ReadLog::Report)
      ZQ_LOG(zq_log::Level::Warn, "invalid alg value for json key: {}", key_name);
    return std::nullopt;
  }
  const std::optional<std::string_view> kid = access::find_string(*jwk, "kid");
  if (!kid) {
    if (log == ReadLog::Report)
      ZQ_LOG(zq_log::Level::Warn, "invalid kid value for json key: {}", key_name);
    return std::nullopt;
  }
  // Only the decoding is checked here, not the number of bytes; the length reaches
  // construct_from_item unexamined.
  std::optional<zq_opaque_types::SecretBytes> key = access::find_item_bytes(*jwk, "k");
  if (!key) {
    if (log == ReadLog::Report)
      ZQ_LOG(zq_log::Level::Warn, "invalid key value for json key: {}", key_name);
    return std::nullopt;
  }
  return JwkParts{zq_crypto::keys::KeyId::from_cow(*kid), *alg, std::move(*key)};
}

std::optional<zq_crypto::keys::ItemDocumentEncryptionKey> load_encryption_jwk(
    const zq_json::Object& object, ReadLog log) {
  std::optional<JwkParts> parts = load_jwk_parts(object, "encryptionKey", log);
  if (!parts) return std::nullopt;
  // The algorithm is passed along because, unlike for signing keys, it takes part in building the
  // key.
  auto key = zq_crypto::keys::ItemDocumentEncryptionKey::construct_from_item(parts->alg, parts->kid,
                                                                             parts->key);
  if (!key) return std::nullopt;
  return std::move(*key);
}

std::optional<zq_crypto::keys::ItemDocumentSigningKey> load_signing_jwk(
    const zq_json::Object& object, ReadLog log) {
  std::optional<JwkParts> parts = load_jwk_parts(object, "signingKey", log);
  if (!parts) return std::nullopt;
  // parts->alg is dropped, yet it still matters: load_jwk_parts has already turned away an entry
  // whose "alg" is unknown, so such an entry yields no signing key.
  return zq_crypto::keys::ItemDocumentSigningKey::construct_from_item(parts->kid,
                                                                      std::move(parts->key));
}

void save_encryption_jwk(zq_json::Object& object, std::string_view key_name,
                         const std::optional<zq_crypto::keys::ItemDocumentEncryptionKey>& key) {
  // Removal keeps an earlier JWK from staying behind. An entry that load_encryption_jwk could not
  // read also arrives as no key, so saving that result under the same name deletes the entry.
  if (!key) {
    object.remove(key_name);
    return;
  }
  set_jwk(object, key_name, key->to_jwk(), "Failed to serialize encryption JWK!");
}

// load_signing_jwk looks only under "signingKey", so a key saved with another `key_name` is not
// found by it again.
void save_signing_jwk(zq_json::Object& object, std::string_view key_name,
                      const std::optional<zq_crypto::keys::ItemDocumentSigningKey>& key) {
  if (!key) {
    object.remove(key_name);
    return;
  }
  set_jwk(object, key_name, key->to_jwk(), "Failed to serialize signing JWK!");
}

}  // namespace zq_model_item::json
