#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "service-records/patch_item_failed_reason.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/keychain.h"
#include "zq-item-format/error.h"
#include "zq-q4-client/error.h"

namespace zq_decrypted_item_api {

// The service's reason for refusing an item of a patch.
using PatchItemFailedReason = zq_q4_patch_item_failure_reason::PatchItemFailedReason;

// The error of every item and vault operation. Each kind has a fixed text;
// a kind that wraps a service error appends that error's loggable text.
// Keychain, JSON and serialisation errors are kept for the caller but never
// shown.
class Error {
 public:
  // The order is the discriminant.
  enum class Kind : std::uint8_t {
    KeysetRetrieval,               // service error
    VaultMetadataRetrieval,        // service error
    AllVaultsMetadataRetrieval,    // service error
    VaultKeySerialization,         // zq_crypto::EncDataError (not shown)
    MukUnlock,                     // keychain error (not shown)
    ItemDetailsDeserialization,    // JSON reader error (not shown)
    ItemDetailsDecryption,         // keychain error (not shown)
    ItemDetailsRetrieval,          // service error
    ItemOverviewsRetrieval,        // service error
    VaultItemsPatch,               // service error
    ItemOverviewDeserialization,   // JSON reader error (not shown)
    ItemOverviewDecryption,        // keychain error (not shown)
    VaultOverviewDecryption,       // keychain error (not shown)
    VaultOverviewDeserialization,  // JSON reader error (not shown)
    ItemUpdateFailed,              // PatchItemFailedReason
    ItemConversion,                // text
    TimestampConversion,
    ItemNotActive,
    ItemNotFound,
    Internal,  // text
    // A write whose answer was lost, sent once more and refused (or failed
    // again), whose first copy the stored item neither confirms nor rules
    // out: it may have taken effect.
    VaultItemsPatchMayHaveTakenEffect,  // service error (the last copy's)
  };

  // A kind without payload: TimestampConversion, ItemNotActive,
  // ItemNotFound. Another kind is a broken invariant.
  explicit Error(Kind kind);
  // A kind that wraps a service error: KeysetRetrieval,
  // VaultMetadataRetrieval, AllVaultsMetadataRetrieval,
  // ItemDetailsRetrieval, ItemOverviewsRetrieval, VaultItemsPatch,
  // VaultItemsPatchMayHaveTakenEffect.
  Error(Kind kind, zq_q4_client::Error error);
  // A kind that wraps a keychain error: MukUnlock, ItemDetailsDecryption,
  // ItemOverviewDecryption, VaultOverviewDecryption.
  Error(Kind kind, zq_crypto::keychain::KeychainError error);
  // A kind that wraps a JSON reader error: ItemDetailsDeserialization,
  // ItemOverviewDeserialization, VaultOverviewDeserialization.
  Error(Kind kind, zq_json::Error error);

  static Error vault_key_serialization(zq_crypto::EncDataError error) {
    return Error(Kind::VaultKeySerialization, Payload(std::move(error)));
  }
  static Error item_update_failed(PatchItemFailedReason reason) {
    return Error(Kind::ItemUpdateFailed, Payload(reason));
  }
  static Error item_conversion(std::string text) {
    return Error(Kind::ItemConversion, Payload(std::move(text)));
  }
  static Error internal(std::string text) {
    return Error(Kind::Internal, Payload(std::move(text)));
  }
  // The item format's errors, kind for kind, payload kept.
  static Error from_item_format(zq_item_format::Error error);

  // For an item that does not read (ItemDetailsDeserialization,
  // ItemOverviewDeserialization): the same error naming the item, shown as
  // " of item <id>" after the fixed text. Another kind is given back as it is.
  Error naming_item(zq_uuid::Uuid<zq_uuid::Item> item) &&;

  Kind kind() const { return kind_; }

  // True when a service request of the operation got no whole answer, was
  // not sent because one of its client got none (see
  // zq_q4_client::Error::is_unanswered), was answered with a server failure
  // (500 to 599), or got an answer sent for another request: the failure
  // says nothing of the vault or item asked for.
  bool is_service_failure() const {
    const auto* service_error = payload<zq_q4_client::Error>();
    return service_error != nullptr &&
           (service_error->is_unanswered() || service_error->is_server_failure() ||
            service_error->is_answer_for_another_request());
  }

  // The payload of the given type, or null when the error holds another:
  // zq_q4_client::Error, zq_crypto::keychain::KeychainError,
  // zq_json::Error, zq_crypto::EncDataError, PatchItemFailedReason,
  // std::string (ItemConversion, Internal).
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }

  // The display text, e.g. "error when retrieving item details: " followed
  // by the service error's loggable text, or "item is not in an active
  // state".
  void format(std::string& out) const;
  std::string to_string() const;

 private:
  using Payload =
      std::variant<std::monostate, zq_q4_client::Error, zq_crypto::keychain::KeychainError,
                   zq_json::Error, zq_crypto::EncDataError, PatchItemFailedReason, std::string>;
  Error(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
  std::optional<zq_uuid::Uuid<zq_uuid::Item>> item_;
};

}  // namespace zq_decrypted_item_api
