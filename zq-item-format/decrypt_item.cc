/*
 * Turns the two encrypted halves of a record into the item model. Each half goes through the same
 * two steps, opening with the vault's key and then parsing as a JSON object, and each step has its
 * own error kind. decrypt_item runs both halves and adds the record's clear metadata, returning at
 * the first failure.
 */
#include "zq-item-format/decrypt_item.h"

#include <string_view>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/json/value.h"

namespace zq_item_format {
namespace {

// The plaintext as one JSON object whose keys keep their order.
std::expected<zq_json::Object, zq_json::Error> object_of(
    const zq_opaque_types::SecretBytes& plaintext) {
  // A view with an explicit size, since the plaintext is not zero-terminated text; it borrows the
  // buffer, which the caller keeps alive during the parse.
  const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  auto value = zq_json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // The pointer refers into the local value, so the object has to be moved out before returning.
  // Valid JSON of another type, such as [1], falls through to the type error below.
  if (auto* object = value->as_object()) return std::move(*object);
  return std::unexpected(zq_json::Error::invalid_type(zq_json::describe(*value), "a map"));
}

}  // namespace

std::expected<zq_model_item::ItemOverview, Error> decrypt_overview(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_uuid::Uuid<zq_uuid::Item>& item_id, const zq_crypto::jwe_b::JweB& enc_overview) {
  auto plaintext = keychain.decrypt_jwe_b(enc_overview, vault);
  // Keeps a keychain failure apart from the JSON failure below, so that a caller can tell a half
  // that would not open from one that opened but did not read.
  if (!plaintext) return std::unexpected(Error::overview_decryption(std::move(plaintext.error())));
  auto object = object_of(*plaintext);
  if (!object) return std::unexpected(Error::overview_deserialization(std::move(object.error())));
  // Passes on the whole object rather than chosen keys, because the writers later put the model's
  // changes back over what was read.
  return zq_model_item::ItemOverview::from_raw_parts(item_id, std::move(*object));
}

std::expected<zq_model_item::ItemDetails, Error> decrypt_details(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_crypto::jwe_b::JweB& enc_details) {
  auto plaintext = keychain.decrypt_jwe_b(enc_details, vault);
  if (!plaintext) return std::unexpected(Error::details_decryption(std::move(plaintext.error())));
  auto object = object_of(*plaintext);
  if (!object) return std::unexpected(Error::details_deserialization(std::move(object.error())));
  return zq_model_item::ItemDetails::from_raw_parts(std::move(*object));
}

std::expected<zq_model_item::Item, Error> decrypt_item(
    const zq_crypto::keychain::Keychain& keychain, const zq_uuid::Uuid<zq_uuid::Vault>& vault,
    const zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details>& record) {
  // With both halves unreadable, the error returned is the one for the details.
  auto details = decrypt_details(keychain, vault, record.extra.enc_details);
  if (!details) return std::unexpected(std::move(details.error()));
  auto overview = decrypt_overview(keychain, vault, record.uuid, record.enc_overview);
  if (!overview) return std::unexpected(std::move(overview.error()));
  // The favourite index is kept beside the flag it decides: index 5 gives favorite true and
  // favorite_index 5, index 0 gives false and 0. favorite_index_of in item_patch.cc needs the kept
  // number to send the same position back.
  return zq_model_item::Item{
      .metadata = {.uuid = record.uuid,
                   .category =
                       zq_q4_schema::categories::Category::from(record.template_uuid.text()),
                   .created_at = record.created_at.unix_seconds(),
                   .updated_at = record.updated_at.unix_seconds(),
                   .version = record.item_version,
                   .favorite = record.fave_index != 0,
                   .favorite_index = record.fave_index,
                   .state = zq_q4_schema::item::ItemState::Active,
                   .file_references = record.extra.file_references},
      .overview = std::move(*overview),
      .details = std::move(*details),
  };
}

}  // namespace zq_item_format
