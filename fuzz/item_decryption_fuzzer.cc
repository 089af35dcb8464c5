// Decryption of stored items with the keychain of the test account
// (zq-crypto/tests/fixtures/keychain.json). The first byte chooses what the
// rest is: a JWE-B text opened as an item's overview and details (0), a
// plaintext sealed with the vault's key and then opened as both (1), or the
// service's record of one item, decrypted whole (2).

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "fuzz/fuzz_support.h"
#include "service-records/keyset.h"
#include "service-records/vault_item.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/keychain.h"
#include "zq-crypto/muk.h"
#include "zq-item-format/decrypt_item.h"

namespace {

using zq_crypto::keychain::Keychain;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

struct Account {
  zq_json::Value fixture;
  zq_crypto::keychain::UnlockResult unlocked;
  VaultId vault;
};

zq_json::Value read_fixture() {
  std::ifstream in(ZQ_FUZZ_KEYCHAIN_FIXTURE);
  std::stringstream text;
  text << in.rdbuf();
  return zq_json::parse(text.str()).value();
}

std::string text_at(const zq_json::Value& object, std::string_view key) {
  return std::string(*object.as_object()->find(key)->as_string());
}

const Account& account() {
  static const Account account = [] {
    zq_json::Value fixture = read_fixture();
    const zq_json::Object& root = *fixture.as_object();
    auto muk = zq_crypto::muk::Muk::new_from_jwk(
        zq_crypto::jwk::Jwk::from_json_value(*root.find("muk")).value());
    std::vector<zq_crypto::keychain::keyset::EncryptedKeyset> keysets;
    for (const auto& record : *root.find("keysets")->as_array()) {
      keysets.push_back(zq_json::from_value(record, zq_q4_types::keyset::Keyset::deserialize)
                            .value()
                            .into_encrypted_keyset());
    }
    std::vector<zq_crypto::keychain::EncryptedVaultKey> vault_keys;
    for (const auto& vault : *root.find("vaults")->as_array()) {
      vault_keys.push_back({text_at(vault, "enc_vault_key"), VaultId(text_at(vault, "vault"))});
    }
    const VaultId first(text_at(root.find("vaults")->as_array()->front(), "vault"));
    return Account{std::move(fixture),
                   Keychain::unlock_with_muk(std::move(muk.value()), keysets, vault_keys).value(),
                   first};
  }();
  return account;
}

void open_both_halves(const zq_crypto::jwe_b::JweB& blob) {
  const Account& a = account();
  const zq_uuid::Uuid<zq_uuid::Item> item("itemaaaaaaaaaaaaaaaaaaaaaa");
  (void)zq_item_format::decrypt_overview(a.unlocked.keychain, a.vault, item, blob);
  (void)zq_item_format::decrypt_details(a.unlocked.keychain, a.vault, blob);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)account();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = zq_fuzz::select(data, size, 3);
  if (!input.valid) return 0;
  const Account& a = account();
  switch (input.choice) {
    case 0:
      if (auto blob = zq_crypto::jwe_b::JweB::from_json(input.rest)) open_both_halves(*blob);
      break;
    case 1: {
      auto blob =
          a.unlocked.keychain.encrypt_with_vault_key(zq_fuzz::bytes_of(input.rest), a.vault);
      zq_fuzz::check(blob.has_value(), "any plaintext seals with the vault's key");
      open_both_halves(*blob);
      break;
    }
    default: {
      using Record = zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details>;
      if (auto record = zq_json::from_text(input.rest, Record::deserialize)) {
        (void)zq_item_format::decrypt_item(a.unlocked.keychain, a.vault, *record);
      }
      break;
    }
  }
  return 0;
}
