/*
 * Pairs each error kind with the payload it must carry and turns an error into display text. One
 * table maps a kind to its payload type, and the public constructors check their kind against it,
 * so a mismatched pair ends in unreachable where it is built. A second table holds the fixed
 * texts, to which format adds the item, if one was named, and the payloads meant for display.
 * Errors of the item format enter through from_item_format.
 */
#include "zq-decrypted-item-api/error.h"

#include <string_view>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/loggable.h"

namespace zq_decrypted_item_api {
namespace {

using Kind = Error::Kind;

// What a kind carries besides itself.
enum class Carried : std::uint8_t {
  kNothing,
  kServiceError,
  // Kinds marked kEncDataError, kReason or kText have no checking constructor: the static
  // factories in the header build them and set the kind themselves.
  kEncDataError,
  kKeychainError,
  kJsonError,
  kReason,
  kText,
};

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a kind is added. A new kind needs an entry both here and in fixed_text.
Carried carried_by(Kind kind) {
  switch (kind) {
    case Kind::KeysetRetrieval:
    case Kind::VaultMetadataRetrieval:
    case Kind::AllVaultsMetadataRetrieval:
    case Kind::ItemDetailsRetrieval:
    case Kind::ItemOverviewsRetrieval:
    case Kind::VaultItemsPatch:
    case Kind::VaultItemsPatchMayHaveTakenEffect:
      return Carried::kServiceError;
    case Kind::VaultKeySerialization:
      return Carried::kEncDataError;
    case Kind::MukUnlock:
    case Kind::ItemDetailsDecryption:
    case Kind::ItemOverviewDecryption:
    case Kind::VaultOverviewDecryption:
      return Carried::kKeychainError;
    case Kind::ItemDetailsDeserialization:
    case Kind::ItemOverviewDeserialization:
    case Kind::VaultOverviewDeserialization:
      return Carried::kJsonError;
    case Kind::ItemUpdateFailed:
      return Carried::kReason;
    case Kind::ItemConversion:
    case Kind::Internal:
      return Carried::kText;
    case Kind::TimestampConversion:
    case Kind::ItemNotActive:
    case Kind::ItemNotFound:
      return Carried::kNothing;
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  zq_unreachable::unreachable("unknown decrypted item error kind");
}

// A text ends in ": " exactly when format appends a payload after it, that is for kinds carrying a
// service error, a reason or a text. The others are complete as they stand, so a kind whose
// carried type changes may need its ending changed too.
std::string_view fixed_text(Kind kind) {
  switch (kind) {
    case Kind::KeysetRetrieval:
      return "keyset retrieval failed: ";
    case Kind::VaultMetadataRetrieval:
      return "error when retrieving vault metadata: ";
    case Kind::AllVaultsMetadataRetrieval:
      return "error when retrieving all vaults metadata: ";
    case Kind::VaultKeySerialization:
      return "error when serializing vault encryption key";
    case Kind::MukUnlock:
      return "error when unlocking with MUK";
    case Kind::ItemDetailsDeserialization:
      return "error when deserializing item details";
    case Kind::ItemDetailsDecryption:
      return "error when decrypting item details";
    case Kind::ItemDetailsRetrieval:
      return "error when retrieving item details: ";
    case Kind::ItemOverviewsRetrieval:
      return "error when retrieving item overviews: ";
    case Kind::VaultItemsPatch:
      return "error when patching vault items: ";
    case Kind::ItemOverviewDeserialization:
      return "error when deserializing item overview";
    case Kind::ItemOverviewDecryption:
      return "error when decrypting item overview";
    case Kind::VaultOverviewDecryption:
      return "error when decrypting vault overview";
    case Kind::VaultOverviewDeserialization:
      return "error when deserializing vault overview";
    case Kind::ItemUpdateFailed:
      return "item update failed: ";
    case Kind::ItemConversion:
      return "item conversion failed: ";
    case Kind::TimestampConversion:
      return "timestamp conversion failed";
    case Kind::ItemNotActive:
      return "item is not in an active state";
    case Kind::ItemNotFound:
      return "item couldn't be found";
    case Kind::Internal:
      return "an internal issue occurred: ";
    case Kind::VaultItemsPatchMayHaveTakenEffect:
      return "error when patching vault items, which may have taken effect (its answer was lost): ";
  }
  zq_unreachable::unreachable("unknown decrypted item error kind");
}

}  // namespace

// Leaves the payload as monostate. ItemNotFound passes, while MukUnlock would end in unreachable
// because callers expect its keychain error to be present.
Error::Error(Kind kind) : kind_(kind) {
  if (carried_by(kind) != Carried::kNothing) {
    zq_unreachable::unreachable("a decrypted item error kind needs its payload");
  }
}

// The overload fixes the payload type and the check then ties the kind to it: VaultItemsPatch
// passes, MukUnlock with a service error does not.
Error::Error(Kind kind, zq_q4_client::Error error) : kind_(kind), payload_(std::move(error)) {
  if (carried_by(kind) != Carried::kServiceError) {
    zq_unreachable::unreachable("a decrypted item error kind does not wrap a service error");
  }
}

Error::Error(Kind kind, zq_crypto::keychain::KeychainError error)
    : kind_(kind), payload_(std::move(error)) {
  if (carried_by(kind) != Carried::kKeychainError) {
    zq_unreachable::unreachable("a decrypted item error kind does not wrap a keychain error");
  }
}

Error::Error(Kind kind, zq_json::Error error) : kind_(kind), payload_(std::move(error)) {
  if (carried_by(kind) != Carried::kJsonError) {
    zq_unreachable::unreachable("a decrypted item error kind does not wrap a JSON error");
  }
}

// Relies on the format error holding the payload type that belongs to its kind, because each case
// dereferences the payload pointer directly.
Error Error::from_item_format(zq_item_format::Error error) {
  using Format = zq_item_format::Error::Kind;
  switch (error.kind()) {
    case Format::ItemDetailsDeserialization:
      return Error(Kind::ItemDetailsDeserialization, *error.payload<zq_json::Error>());
    case Format::ItemDetailsDecryption:
      return Error(Kind::ItemDetailsDecryption,
                   *error.payload<zq_crypto::keychain::KeychainError>());
    case Format::ItemOverviewDeserialization:
      return Error(Kind::ItemOverviewDeserialization, *error.payload<zq_json::Error>());
    case Format::ItemOverviewDecryption:
      return Error(Kind::ItemOverviewDecryption,
                   *error.payload<zq_crypto::keychain::KeychainError>());
    case Format::ItemConversion:
      return item_conversion(*error.payload<std::string>());
    case Format::TimestampConversion:
      return Error(Kind::TimestampConversion);
  }
  zq_unreachable::unreachable("unknown item format error kind");
}

// Callable only on an expiring error, which it consumes. An undecodable vault overview is left
// unnamed too, as it concerns no single item.
Error Error::naming_item(zq_uuid::Uuid<zq_uuid::Item> item) && {
  if (kind_ == Kind::ItemDetailsDeserialization || kind_ == Kind::ItemOverviewDeserialization) {
    item_ = std::move(item);
  }
  // Inside the method *this is an lvalue, so without the move the payload would be copied.
  return std::move(*this);
}

// Appends to whatever out already holds and does not clear it.
void Error::format(std::string& out) const {
  out += fixed_text(kind_);
  // The kinds that can be named have fixed texts without a trailing colon, so the result reads
  // "error when deserializing item details of item" and then the id.
  if (item_) {
    out += " of item ";
    out += item_->text();
  }
  // The variant holds one alternative, so at most one branch runs. Keychain, JSON and
  // serialisation payloads match none and leave the text without detail.
  if (const auto* service = payload<zq_q4_client::Error>()) {
    zq_log::loggable::append_loggable(out, *service);
  } else if (const auto* reason = payload<PatchItemFailedReason>()) {
    out += zq_q4_patch_item_failure_reason::patch_item_failed_reason_text(*reason);
  } else if (const auto* text = payload<std::string>()) {
    out += *text;
  }
}

std::string Error::to_string() const {
  std::string out;
  format(out);
  return out;
}

}  // namespace zq_decrypted_item_api
