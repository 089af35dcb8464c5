/*
 * Checks how an Error reports itself through its kind, its text and the cause it carries. One
 * table pairs an error of each listed kind with its expected kind and text, and the table's order
 * doubles as a check of the enum's numeric values. The other tests convert item-format errors into
 * this Error and build errors whose payload does not fit their kind. The tests share no state:
 * each makes the small causes it wraps.
 */
#include "zq-decrypted-item-api/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/unreachable/unreachable.h"

namespace zq_decrypted_item_api {
namespace {

using Kind = Error::Kind;
using zq_crypto::keychain::KeychainError;

// The rows also show which causes reach the text. A service error is appended after a colon, while
// a keychain or JSON error leaves only the fixed sentence of its kind.
TEST(Error, TextsOfEveryKind) {
  const zq_q4_client::Error service(zq_q4_client::Error::Kind::InvalidUserId);
  const KeychainError keychain(KeychainError::Kind::DecryptingAllKeysets);
  // The message is a marker that must not appear: the expected texts of the JSON rows end without
  // it, so a change that appended the cause would fail here.
  const zq_json::Error json = zq_json::Error::custom("secret value");
  struct Case {
    Error error;
    Kind kind;
    std::string text;
  } cases[] = {
      {Error(Kind::KeysetRetrieval, service), Kind::KeysetRetrieval,
       "keyset retrieval failed: invalid user id error"},
      {Error(Kind::VaultMetadataRetrieval, service), Kind::VaultMetadataRetrieval,
       "error when retrieving vault metadata: invalid user id error"},
      {Error(Kind::AllVaultsMetadataRetrieval, service), Kind::AllVaultsMetadataRetrieval,
       "error when retrieving all vaults metadata: invalid user id error"},
      {Error::vault_key_serialization(zq_crypto::EncDataError::serializing(json)),
       Kind::VaultKeySerialization, "error when serializing vault encryption key"},
      {Error(Kind::MukUnlock, keychain), Kind::MukUnlock, "error when unlocking with MUK"},
      {Error(Kind::ItemDetailsDeserialization, json), Kind::ItemDetailsDeserialization,
       "error when deserializing item details"},
      {Error(Kind::ItemDetailsDecryption, keychain), Kind::ItemDetailsDecryption,
       "error when decrypting item details"},
      {Error(Kind::ItemDetailsRetrieval, service), Kind::ItemDetailsRetrieval,
       "error when retrieving item details: invalid user id error"},
      {Error(Kind::ItemOverviewsRetrieval, service), Kind::ItemOverviewsRetrieval,
       "error when retrieving item overviews: invalid user id error"},
      {Error(Kind::VaultItemsPatch, service), Kind::VaultItemsPatch,
       "error when patching vault items: invalid user id error"},
      {Error(Kind::ItemOverviewDeserialization, json), Kind::ItemOverviewDeserialization,
       "error when deserializing item overview"},
      {Error(Kind::ItemOverviewDecryption, keychain), Kind::ItemOverviewDecryption,
       "error when decrypting item overview"},
      {Error(Kind::VaultOverviewDecryption, keychain), Kind::VaultOverviewDecryption,
       "error when decrypting vault overview"},
      {Error(Kind::VaultOverviewDeserialization, json), Kind::VaultOverviewDeserialization,
       "error when deserializing vault overview"},
      {Error::item_update_failed(PatchItemFailedReason::TooBig), Kind::ItemUpdateFailed,
       "item update failed: item is too big"},
      {Error::item_conversion("conversion from database blob to item row failed"),
       Kind::ItemConversion,
       "item conversion failed: conversion from database blob to item row failed"},
      {Error(Kind::TimestampConversion), Kind::TimestampConversion, "timestamp conversion failed"},
      {Error(Kind::ItemNotActive), Kind::ItemNotActive, "item is not in an active state"},
      {Error(Kind::ItemNotFound), Kind::ItemNotFound, "item couldn't be found"},
      {Error::internal("item was not found in the server response"), Kind::Internal,
       "an internal issue occurred: item was not found in the server response"},
  };
  // Rows must stand in the enum's order, because the index is compared with the kind's number:
  // KeysetRetrieval is row 0 and MukUnlock row 4. A kind inserted into the middle of the enum
  // needs its row at the same place, or each later row fails.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::size_t>(c.error.kind()), i);  // the order is the discriminant
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

// The expected text is the item-format error's own log text, not a literal, so the two wordings
// have to change together.
TEST(Error, ItemFormatErrorsKeepTheirKindAndText) {
  const zq_json::Error json = zq_json::Error::custom("x");
  const KeychainError keychain(KeychainError::Kind::DecryptingAllKeysets);
  // The checks after the loop pick entries 1 and 2 by index, so the order of this list matters.
  const zq_item_format::Error cases[] = {
      zq_item_format::Error::details_deserialization(json),
      zq_item_format::Error::details_decryption(keychain),
      zq_item_format::Error::overview_deserialization(json),
      zq_item_format::Error::overview_decryption(keychain),
      zq_item_format::Error::item_conversion(
          "conversion from model item to core vault item failed"),
      zq_item_format::Error::timestamp_conversion(),
  };
  for (const auto& format : cases) {
    SCOPED_TRACE(format.log_text());
    EXPECT_EQ(Error::from_item_format(format).to_string(), format.log_text());
  }
  EXPECT_EQ(Error::from_item_format(cases[1]).kind(), Kind::ItemDetailsDecryption);
  // The converted error must still hold the keychain cause as a typed payload; a null pointer here
  // would mean that only the text had survived.
  EXPECT_NE(Error::from_item_format(cases[1]).payload<KeychainError>(), nullptr);
  EXPECT_EQ(Error::from_item_format(cases[2]).kind(), Kind::ItemOverviewDeserialization);
}

// Construction itself throws, so a mismatched error can't travel on and fail later, when its text
// is asked for.
TEST(Error, AKindWithoutItsPayloadIsABrokenInvariant) {
  // Internal needs a text, which Error::internal supplies in the table above. The cast only
  // discards the unused value.
  EXPECT_THROW((void)Error(Kind::Internal), zq_unreachable::InternalError);
  // A payload of the wrong type counts as a missing one: MukUnlock goes with a KeychainError, and
  // here it gets a service error.
  EXPECT_THROW(
      Error(Kind::MukUnlock, zq_q4_client::Error(zq_q4_client::Error::Kind::InvalidUserId)),
      zq_unreachable::InternalError);
}

}  // namespace
}  // namespace zq_decrypted_item_api
