#pragma once

// Test support: the account of zq-crypto/tests/fixtures/keychain.json (its
// master unlock key, keysets, wrapped vault keys and items sealed by the
// fixture script) as service answers, a client over a fake service, and a
// runner for its tasks.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tests/support/run_task.h"
#include "zq-decrypted-item-api/decrypted_item_client.h"
#include "zq-decrypted-item-api/tests/fake_service.h"
#include "zq-item-format/tests/test_keychain.h"

namespace zq_decrypted_item_api::testing {

using zq_item_format::testing::account;
using zq_item_format::testing::fixture_keychain;
using zq_test_support::run_task;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

inline constexpr std::int64_t kNow = 1750000000;
// Item ids in the service's form; kItem is the id
// zq_item_format::testing::item_of gives.
inline const std::string kItemA = "itemaaaaaaaaaaaaaaaaaaaaaa";
inline const std::string kItemB = "itembbbbbbbbbbbbbbbbbbbbbb";
inline const std::string kItemC = "itemcccccccccccccccccccccc";
inline const std::string kItem = kItemA;
inline constexpr std::string_view kCreatedAt = "2023-11-14T22:13:20Z";  // 1700000000
inline constexpr std::string_view kUpdatedAt = "2023-11-14T22:15:00Z";  // 1700000100

inline std::string vault_text(std::size_t index) {
  return account()["vaults"][index]["vault"].get<std::string>();
}
// The vault's key as the service sends it: JWE-B JSON wrapped for a keyset.
inline std::string wrapped_vault_key(std::size_t index) {
  return account()["vaults"][index]["enc_vault_key"].get<std::string>();
}
// The fixture item of vault `index`, sealed with its key:
// {"title": "item in <vault>", "notesPlain": "été"}.
inline std::string fixture_item_blob(std::size_t index) {
  return account()["items"][index]["jwe"].dump();
}

// `plaintext` sealed with the key of fixture vault `index`.
inline std::string seal(std::size_t index, std::string_view plaintext) {
  auto blob = fixture_keychain().encrypt_with_vault_key(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                    plaintext.size()),
      VaultId(vault_text(index)));
  return blob.value().to_json().value();
}

inline std::string keysets_answer() {
  return R"({"version":1,"keysets":)" + account()["keysets"].dump() + "}";
}

inline zq_crypto::muk::Muk fixture_muk() {
  return zq_crypto::muk::Muk::new_from_jwk(
             zq_crypto::jwk::Jwk::from_json(account()["muk"].dump()).value())
      .value();
}

// A master unlock key that opens none of the keysets.
inline zq_crypto::muk::Muk other_muk() {
  return zq_crypto::muk::Muk::new_from_jwk(
             zq_crypto::jwk::Jwk::from_json(
                 R"({"kty":"oct","kid":"mp","alg":"A256GCM","k":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8","ext":true,"key_ops":["encrypt","decrypt"]})")
                 .value())
      .value();
}

inline std::string combined_access(std::string_view enc_vault_key) {
  return R"({"accessorType":"user","accessorUuid":"u1","accessVersion":1,"acl":0,)"
         R"("leaseTimeout":0,"vaultKeySN":1,"encVaultKey":)" +
         std::string(enc_vault_key) + "}";
}

// The shared keys of a vault record. `enc_attrs` is JWE-B JSON.
inline std::string vault_head(std::string_view vault, std::uint32_t content_version,
                              std::string_view enc_attrs) {
  return R"("uuid":")" + std::string(vault) + R"(","type":"P","createdAt":")" +
         std::string(kCreatedAt) + R"(","updatedAt":")" + std::string(kUpdatedAt) +
         R"(","attrVersion":1,"contentVersion":)" + std::to_string(content_version) +
         R"(,"encAttrs":)" + std::string(enc_attrs) + R"(,"activeItemCount":0)";
}

// The answer of the vault-metadata route.
inline std::string vault_metadata(
    std::string_view vault, std::string_view enc_vault_key, std::uint32_t content_version = 7,
    std::string_view enc_attrs = R"({"cty":"x","kid":"k","enc":"A256GCM"})") {
  return "{" + vault_head(vault, content_version, enc_attrs) + R"(,"combinedAccess":)" +
         combined_access(enc_vault_key) + R"(,"accessorsPreviews":{},"access":[]})";
}

inline std::string vault_metadata_path(std::string_view vault) {
  return "api/v3/vault/" + std::string(vault);
}
inline std::string item_path(std::string_view vault, std::string_view item) {
  return "api/v1/vault/" + std::string(vault) + "/item/" + std::string(item);
}
inline std::string overviews_path(std::string_view vault) {
  return "api/v1/vault/" + std::string(vault) + "/items/overviews";
}
inline std::string patch_path(std::string_view vault, std::uint32_t content_version) {
  return "api/v3/vault/" + std::string(vault) + "/" + std::to_string(content_version) + "/items";
}

struct ItemRecord {
  std::string uuid;
  std::string enc_overview;
  std::string enc_details;  // empty: a list record without details
  std::string trashed = "N";
  std::string template_uuid = "001";
  int fave_index = 0;
  int item_version = 3;
  std::string more_keys = "";  // written last, each with its leading comma

  std::string json() const {
    std::string text = R"({"uuid":")" + uuid + R"(","createdAt":")" + std::string(kCreatedAt) +
                       R"(","updatedAt":")" + std::string(kUpdatedAt) + R"(","trashed":")" +
                       trashed + R"(","templateUuid":")" + template_uuid + R"(","faveIndex":)" +
                       std::to_string(fave_index) + R"(,"changerUuid":"u1","itemVersion":)" +
                       std::to_string(item_version) + R"(,"encOverview":)" + enc_overview;
    if (!enc_details.empty()) text += R"(,"encDetails":)" + enc_details;
    return text + more_keys + "}";
  }
};

inline std::string item_answer(const ItemRecord& record) {
  return R"({"contentVersion":7,"item":)" + record.json() + "}";
}

// A client over a fake service that already answers the keysets route.
struct ClientFixture {
  std::shared_ptr<ServiceState> service = std::make_shared<ServiceState>();

  ClientFixture() { service->answer("api/v2/account/keysets", keysets_answer()); }

  DecryptedItemClient client(zq_crypto::muk::Muk muk = fixture_muk()) {
    auto built = run_task(DecryptedItemClient::new_(std::make_unique<FakeService>(service),
                                                    std::move(muk), [] { return kNow; }));
    EXPECT_TRUE(built && *built);
    service->clear_requests();
    return std::move(built->value());
  }
};

// The display text of an outcome: "ok" or the error's text.
template <typename T>
std::string outcome(const std::optional<std::expected<T, Error>>& result) {
  if (!result) return "did not finish";
  return *result ? "ok" : result->error().to_string();
}

}  // namespace zq_decrypted_item_api::testing
