/*
 * Function-local statics hold the parsed fixture document and the unlocked keychain: each is built
 * on first use and then shared for the rest of the process, so the tests see both through const
 * references. `fixture_vault` and `fixture_keychain` read the same document, which is why a vault
 * id taken by index has its key in the keychain. The item helpers need neither; they only turn
 * literal JSON into model objects.
 */
#pragma once

// Test support: a keychain unlocked from the account that
// zq-crypto/tests/fixtures/make_fixtures.py wrote, with the keys of its
// vaults, and stored items made from overview and details JSON.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/read.h"
#include "model/zq-model-item/item.h"
#include "service-records/keyset.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/keychain.h"
#include "zq-crypto/muk.h"
#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_item_format::testing {

using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

inline const nlohmann::json& account() {
  static const nlohmann::json keychain = zq_crypto::testing::load_fixture("keychain.json");
  return keychain;
}

inline VaultId fixture_vault(std::size_t index) {
  // `index` follows the order of the fixture's `vaults` array and must be inside it, because
  // `operator[]` on a const json value does no range check.
  return VaultId(account()["vaults"][index]["vault"].get<std::string>());
}

// The keychain with every fixture vault's key.
inline const zq_crypto::keychain::Keychain& fixture_keychain() {
  // The whole unlock result is kept static, so the reference to its `keychain` member stays valid
  // after the return.
  static const zq_crypto::keychain::UnlockResult unlocked = [] {
    auto muk = zq_crypto::muk::Muk::new_from_jwk(
        zq_crypto::jwk::Jwk::from_json(account()["muk"].dump()).value());
    std::vector<zq_crypto::keychain::keyset::EncryptedKeyset> keysets;
    for (const auto& record : account()["keysets"]) {
      // The deserializer reads JSON text, so each record is written back to text before it is
      // parsed into a keyset.
      auto keyset = zq_json::from_text(record.dump(), zq_q4_types::keyset::Keyset::deserialize);
      keysets.push_back(std::move(keyset.value()).into_encrypted_keyset());
    }
    std::vector<zq_crypto::keychain::EncryptedVaultKey> vault_keys;
    for (const auto& vault : account()["vaults"]) {
      vault_keys.push_back(
          {vault["enc_vault_key"].get<std::string>(), VaultId(vault["vault"].get<std::string>())});
    }
    return zq_crypto::keychain::Keychain::unlock_with_muk(std::move(muk.value()), keysets,
                                                          vault_keys)
        .value();
  }();
  return unlocked.keychain;
}

inline zq_json::Object object_of(std::string_view text) {
  auto value = zq_json::parse(text);
  // EXPECT_TRUE records a failure but does not stop the test, so the next line checks again and
  // gives an empty object instead of dereferencing a missing value.
  EXPECT_TRUE(value && value->is_object()) << text;
  return value && value->is_object() ? *value->as_object() : zq_json::Object();
}

// An active login item read from the two JSON texts.
inline zq_model_item::Item item_of(std::string_view overview, std::string_view details) {
  // One id serves both the metadata and the overview, so the two parts of the item agree.
  const zq_uuid::Uuid<zq_uuid::Item> id("itemaaaaaaaaaaaaaaaaaaaaaa");
  return zq_model_item::Item{
      .metadata = {.uuid = id,
                   .category = zq_q4_schema::categories::Category(
                       zq_q4_schema::categories::Category::Kind::Login),
                   .created_at = 1700000000,
                   .updated_at = 1700000100,
                   .version = 3,
                   .favorite = false,
                   .state = zq_q4_schema::item::ItemState::Active},
      .overview = zq_model_item::ItemOverview::from_raw_parts(id, object_of(overview)),
      .details = zq_model_item::ItemDetails::from_raw_parts(object_of(details)),
  };
}

inline std::string text_of(const zq_opaque_types::SecretBytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace zq_item_format::testing
