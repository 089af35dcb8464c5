/*
 * Tests unlocking a keychain from a stored JSON account, with real key material rather than mocks.
 * The helpers turn the JSON records into the library's types; each test then edits those copies
 * before unlocking, so the shared account stays unchanged. Failures fall into three kinds, and the
 * tests keep them apart: a bad vault key is listed in failed_vaults while the unlock succeeds, a
 * bad keyset or a vault given two working keys makes the unlock return an error, and a broken
 * invariant throws InternalError. Many edits address keysets by index: 0 is the child, 1 the
 * personal keyset, 2 the one between them.
 */
#include "zq-crypto/keychain.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_crypto::keychain {
namespace {

using keyset::EncryptedKeyset;
using testing::base64url_bytes;
using testing::bytes_of;
using testing::component;
using testing::enum_value;
using testing::load_fixture;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

// An account made by fixtures/make_fixtures.py: a personal keyset sealed
// with the MUK, a keyset wrapped by it and one wrapped by that (listed
// child first), a vault key for each, and an item in each vault.
const nlohmann::json& account() {
  // Loaded on the first call and kept for the whole run, so references into it stay valid. It is
  // const, and nlohmann's const operator[] does not insert a missing key, so each key read through
  // it must exist in the fixture.
  static const nlohmann::json keychain = load_fixture("keychain.json");
  return keychain;
}

// Copies the bytes into an ordinary string so that gtest can compare and print them.
std::string text_of(const zq_opaque_types::SecretBytes& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Goes through the JWK text parser, as from_json takes text and not a parsed value. A failure at
// either step makes value() throw, which fails the calling test.
muk::Muk fixture_muk() {
  return muk::Muk::new_from_jwk(jwk::Jwk::from_json(account()["muk"].dump()).value()).value();
}

// The object is dumped back to text because JweB parses text itself. value() throws on a malformed
// blob, so blobs meant to be bad must be broken after this step, or passed as text.
jwe_b::JweB jwe_of(const nlohmann::json& j) { return jwe_b::JweB::from_json(j.dump()).value(); }

// Reads kty and alg from the record, so an edited fixture changes the key's type too. The optional
// JWK members are left unset.
jwk::JwkRsaPublicKey public_key_of(const nlohmann::json& j) {
  return jwk::JwkRsaPublicKey{
      .kty = enum_value<jwk::KeyType>(j["kty"]),
      .kid = keys::KeyId::from_cow(j["kid"].get<std::string>()),
      .alg = enum_value<jwk::KeyAlgorithm>(j["alg"]),
      .e = component(j["e"]),
      .n = component(j["n"]),
      .ext = std::nullopt,
      .key_ops = std::nullopt,
  };
}

// The service's keyset record moved into an EncryptedKeyset, as client
// initialisation does.
EncryptedKeyset encrypted_keyset_of(const nlohmann::json& j) {
  // The signing key is optional: a JSON null leaves this empty, and the opened keyset then has no
  // signing pair. The key itself must still be present in the record, since the lookup is on a
  // const object.
  std::optional<jwe_b::JweB> enc_spri_key;
  if (!j["encSPriKey"].is_null()) enc_spri_key = jwe_of(j["encSPriKey"]);
  return EncryptedKeyset{
      .uuid = zq_uuid::Uuid<zq_uuid::Keyset>(j["uuid"].get<std::string>()),
      .encrypted_by = keys::KeyId::from_cow(j["encryptedBy"].get<std::string>()),
      .sn = j["sn"].get<std::int64_t>(),
      .enc_pri_key = jwe_of(j["encPriKey"]),
      .enc_sym_key = jwe_of(j["encSymKey"]),
      .pub_key = public_key_of(j["pubKey"]),
      .enc_spri_key = std::move(enc_spri_key),
      .spub_key = std::nullopt,
  };
}

// Keeps the order of the records, which the index-based edits in the tests rely on. Each call
// builds a new vector, so a test may change its copy freely.
std::vector<EncryptedKeyset> fixture_keysets() {
  std::vector<EncryptedKeyset> keysets;
  for (const auto& record : account()["keysets"]) keysets.push_back(encrypted_keyset_of(record));
  return keysets;
}

// The wrapped key stays as raw text here, unlike the keyset blobs, so tests can put arbitrary text
// in its place. Entry i belongs to vault_id(i).
std::vector<EncryptedVaultKey> fixture_vault_keys() {
  std::vector<EncryptedVaultKey> keys;
  for (const auto& vault : account()["vaults"]) {
    keys.push_back(
        {vault["enc_vault_key"].get<std::string>(), VaultId(vault["vault"].get<std::string>())});
  }
  return keys;
}

// The index is not checked, so callers must stay within the account's vaults.
const nlohmann::json& fixture_vault(std::size_t index) { return account()["vaults"][index]; }
VaultId vault_id(std::size_t index) {
  return VaultId(fixture_vault(index)["vault"].get<std::string>());
}

// Gives success a text of its own, so one EXPECT_EQ covers both outcomes and an unexpected unlock
// shows up as "(unlocked)" in the failure message.
std::string error_text(const std::expected<UnlockResult, KeychainError>& result) {
  return result ? "(unlocked)" : std::string(result.error().log_text().view());
}

// Tells a broken invariant from an ordinary error: an error returned by the operation is ignored
// and gives "(no internal error)". Exceptions of other types pass through to gtest.
std::string internal_error_of(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const zq_unreachable::InternalError& error) {
    // The message is copied into the returned string before the exception object is destroyed.
    return error.what();
  }
  return "(no internal error)";
}

TEST(Keychain, OpensTheAccountsKeysetsAndVaultKeys) {
  auto keysets = fixture_keysets();
  auto vault_keys = fixture_vault_keys();
  auto result = Keychain::unlock_with_muk(fixture_muk(), keysets, vault_keys);
  // The streamed part of a gtest assertion is evaluated only when it fails, so error() is not
  // called on a result that holds a value.
  ASSERT_TRUE(result.has_value()) << result.error().log_text().view();
  EXPECT_TRUE(result->failed_vaults.empty());

  const Keychain& keychain = result->keychain;
  EXPECT_EQ(keychain.mp_keyset_uuid().text(), account()["personal_keyset"].get<std::string>());
  ASSERT_EQ(keychain.keysets().size(), 3u);
  for (const auto& record : account()["keysets"]) {
    // Looked up by uuid, so the order of the records does not matter here. at() throws if a keyset
    // was not opened, which fails the test.
    const auto& opened =
        keychain.keysets().at(zq_uuid::Uuid<zq_uuid::Keyset>(record["uuid"].get<std::string>()));
    EXPECT_EQ(opened.uuid.text(), record["uuid"].get<std::string>());
    EXPECT_EQ(opened.sn, record["sn"].get<std::int64_t>());
    EXPECT_EQ(opened.rsa_key_pair->kid().uuid_text(), record["uuid"].get<std::string>());
    // A signing pair must exist exactly when the record carries a signing key: a null must not
    // produce one, and a present key must not be dropped.
    EXPECT_EQ(opened.signing_key_pair.has_value(), !record["encSPriKey"].is_null());
  }

  // Items and vaults are parallel lists: the key id checked below comes from fixture_vault(i), so
  // item i must lie in vault i.
  for (std::size_t i = 0; i < account()["items"].size(); ++i) {
    const auto& item = account()["items"][i];
    const VaultId vault(item["vault"].get<std::string>());
    auto plaintext = keychain.decrypt_jwe_b(jwe_of(item["jwe"]), vault);
    ASSERT_TRUE(plaintext.has_value()) << plaintext.error().log_text().view();
    EXPECT_EQ(text_of(*plaintext), item["plaintext"].get<std::string>());

    auto key = keychain.get_vault_encryption_key(vault);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->get().kid().uuid_text(), fixture_vault(i)["key_id"].get<std::string>());

    // A round trip with the key just looked up. The sealed blob must carry that key's id, and the
    // same vault must then open it.
    auto sealed = keychain.encrypt_with_vault_key(bytes_of("new details"), vault);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->kid, key->get().kid());
    EXPECT_EQ(text_of(keychain.decrypt_jwe_b(*sealed, vault).value()), "new details");
  }
}

TEST(Keychain, OpenedKeysetsServeManyKeychainsAndOutliveEach) {
  auto keysets = fixture_keysets();
  auto opened = OpenedKeysets::open(fixture_muk(), keysets);
  ASSERT_TRUE(opened.has_value()) << opened.error().log_text().view();
  // A raw pointer, so it does not keep the keysets alive. It is used for comparisons only while
  // the opener's own hold still exists.
  const OpenedKeysets* shared = opened->get();
  EXPECT_EQ(shared->mp_keyset_uuid().text(), account()["personal_keyset"].get<std::string>());
  EXPECT_EQ(shared->keysets().size(), 3u);

  const auto all_keys = fixture_vault_keys();
  // Held in an optional so that it can be destroyed in mid-test with reset(). It gets the key of
  // vault 0 alone; the second keychain gets the remaining ones.
  std::optional<UnlockResult> first(
      Keychain::unlock_with_keysets(*opened, std::span(all_keys).first(1)).value());
  auto second = Keychain::unlock_with_keysets(*opened, std::span(all_keys).subspan(1));
  ASSERT_TRUE(second.has_value()) << second.error().log_text().view();
  // Compares addresses, not contents: both keychains must refer to the one opened set instead of
  // opening or copying the keysets again.
  EXPECT_EQ(&first->keychain.keysets(), &shared->keysets());
  EXPECT_EQ(&second->keychain.keysets(), &shared->keysets());

  // Each keychain holds only the vault keys it was given.
  EXPECT_TRUE(first->keychain.get_vault_encryption_key(vault_id(0)).has_value());
  EXPECT_FALSE(first->keychain.get_vault_encryption_key(vault_id(1)).has_value());
  EXPECT_FALSE(second->keychain.get_vault_encryption_key(vault_id(0)).has_value());

  // Releasing one keychain, and the opener's own hold, leaves the other whole.
  first.reset();
  // From here the second keychain holds the only remaining reference made in this test. Item 1 is
  // used because its vault key was among those given to that keychain.
  opened->reset();
  const auto& item = account()["items"][1];
  auto plaintext = second->keychain.decrypt_jwe_b(jwe_of(item["jwe"]),
                                                  VaultId(item["vault"].get<std::string>()));
  ASSERT_TRUE(plaintext.has_value()) << plaintext.error().log_text().view();
  EXPECT_EQ(text_of(*plaintext), item["plaintext"].get<std::string>());
  EXPECT_EQ(second->keychain.keysets().size(), 3u);
}

TEST(Keychain, PersonalKeysetAloneOpensAndOtherVaultKeysFailQuietly) {
  std::vector<EncryptedKeyset> keysets;
  for (const auto& record : account()["keysets"]) {
    // Keeps the personal keyset alone. Nothing left in the list depends on a missing parent, so
    // the unlock itself succeeds.
    if (record["encryptedBy"] == "mp") keysets.push_back(encrypted_keyset_of(record));
  }
  // Vault 0 is wrapped by the personal keyset, vault 1 by a keyset not given.
  auto vault_keys = fixture_vault_keys();
  auto result = Keychain::unlock_with_muk(fixture_muk(), keysets, vault_keys);
  ASSERT_TRUE(result.has_value()) << result.error().log_text().view();
  EXPECT_EQ(result->keychain.keysets().size(), 1u);
  // The failed vaults come in the order in which their keys were given.
  EXPECT_EQ(result->failed_vaults, (std::vector<VaultId>{vault_id(1), vault_id(2)}));

  EXPECT_TRUE(result->keychain.get_vault_encryption_key(vault_id(0)).has_value());
  // The blob itself is valid, so the error below can come only from the keychain having no key for
  // that vault.
  auto blob = jwe_of(account()["items"][1]["jwe"]);
  auto missing = result->keychain.decrypt_jwe_b(blob, vault_id(1));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().log_text().view(), "UnknownVault(" + vault_id(1).text() + ")");
  // Encrypting reports a missing vault in the same way as decrypting. Calling error() directly
  // relies on the call failing.
  EXPECT_EQ(
      result->keychain.encrypt_with_vault_key(bytes_of("x"), vault_id(2)).error().log_text().view(),
      "UnknownVault(" + vault_id(2).text() + ")");
}

TEST(Keychain, VaultKeyBookkeeping) {
  auto keysets = fixture_keysets();
  auto key_of = [](std::size_t index) {
    return fixture_vault(index)["enc_vault_key"].get<std::string>();
  };

  // The two keys differ and both open, yet they name one vault. Duplicates are judged by vault id,
  // and one fails the whole unlock instead of adding to failed_vaults.
  const std::vector<EncryptedVaultKey> same_vault_twice = {{key_of(0), vault_id(0)},
                                                           {key_of(1), vault_id(0)}};
  auto duplicate = Keychain::unlock_with_muk(fixture_muk(), keysets, same_vault_twice);
  EXPECT_EQ(error_text(duplicate), "DuplicateVaultKey");

  // A vault whose key failed and then comes again is not a duplicate.
  const std::vector<EncryptedVaultKey> failed_then_good = {{"not json", vault_id(0)},
                                                           {key_of(0), vault_id(0)}};
  // The failed attempt stays listed even though the later key opened, so a vault in failed_vaults
  // may still have a usable key.
  auto retried = Keychain::unlock_with_muk(fixture_muk(), keysets, failed_then_good);
  ASSERT_TRUE(retried.has_value());
  EXPECT_EQ(retried->failed_vaults, std::vector<VaultId>{vault_id(0)});
  EXPECT_TRUE(retried->keychain.get_vault_encryption_key(vault_id(0)).has_value());

  // Two vaults given the same key both resolve to it.
  const VaultId other("another vault");
  const std::vector<EncryptedVaultKey> shared_key = {{key_of(2), vault_id(2)}, {key_of(2), other}};
  auto shared = Keychain::unlock_with_muk(fixture_muk(), keysets, shared_key);
  ASSERT_TRUE(shared.has_value());
  // Equal addresses show that the key is held once and both vaults lead to it, not that two equal
  // copies exist.
  EXPECT_EQ(&shared->keychain.get_vault_encryption_key(other)->get(),
            &shared->keychain.get_vault_encryption_key(vault_id(2))->get());

  // An empty list of vault keys is valid input: the keysets still open.
  auto none = Keychain::unlock_with_muk(fixture_muk(), keysets, {});
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->keychain.keysets().size(), 3u);
}

TEST(Keychain, BadVaultKeysAreListedAsFailed) {
  auto keysets = fixture_keysets();
  const std::string good = fixture_vault(0)["enc_vault_key"];
  // Parses the good text anew for each case, so one edit does not carry over into the next.
  auto edited = [&](const std::function<void(nlohmann::json&)>& edit) {
    auto blob = nlohmann::json::parse(good);
    edit(blob);
    return blob.dump();
  };
  // The cases follow the steps of opening a vault key: reading the text, finding the keyset named
  // by kid, checking enc, decoding data and decrypting it. Each changes one thing in a blob that
  // otherwise opens, so it fails at its own step.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not json", "x"},
      {"empty text", ""},
      {"truncated", good.substr(0, good.size() / 2)},
      {"trailing value", good + " {}"},
      {"names no open keyset", edited([](auto& j) { j["kid"] = "unknown keyset"; })},
      {"other algorithm", edited([](auto& j) { j["enc"] = "RSA-OAEP-256"; })},
      {"AES algorithm", edited([](auto& j) { j["enc"] = "A256GCM"; })},
      {"no data", edited([](auto& j) { j.erase("data"); })},
      {"empty data", edited([](auto& j) { j["data"] = ""; })},
      {"truncated data",
       edited([](auto& j) { j["data"] = j["data"].template get<std::string>().substr(0, 100); })},
      {"data not base64url", edited([](auto& j) { j["data"] = "!!"; })},
      {"changed data", edited([](auto& j) {
         auto data = j["data"].template get<std::string>();
         // The replacement always differs from the old character and stays within the base64url
         // alphabet, so decoding still works and decryption is what fails. Character 20 starts the
         // sixth group of four and so holds the top six bits of byte 15.
         data[20] = data[20] == 'A' ? 'B' : 'A';
         j["data"] = data;
       })},
  };
  for (const auto& [name, text] : cases) {
    const std::vector<EncryptedVaultKey> vault_keys = {{text, vault_id(0)}};
    // The fault must stay local to the vault: the unlock has a value in every case, and the vault
    // is listed once.
    auto result = Keychain::unlock_with_muk(fixture_muk(), keysets, vault_keys);
    ASSERT_TRUE(result.has_value()) << name << ": " << result.error().log_text().view();
    EXPECT_EQ(result->failed_vaults, std::vector<VaultId>{vault_id(0)}) << name;
  }
}

TEST(Keychain, KeysetGraphFailures) {
  const std::string personal = account()["personal_keyset"];
  // Each edit receives a new copy of the keysets, ordered child, personal, shared. The expected
  // text must match in full.
  struct Case {
    std::string name;
    std::function<void(std::vector<EncryptedKeyset>&)> edit;
    std::string error;
  };
  // Unlike a bad vault key, one keyset that cannot be opened fails the unlock. In the second case,
  // erasing index 2 removes the child's parent, so the personal keyset opens but the child never
  // can. Where a blob's key id does not match, the error names the key that was tried, not the id
  // on the blob: "MP" against "mp" reports Mp, which also shows that ids are case-sensitive. In
  // the RsaDecryptFailed case both ids agree, so the changed data alone is to blame.
  const std::vector<Case> cases = {
      {"a keyset wrapped by a keyset not in the list",
       [](auto& keysets) { keysets[0].encrypted_by = keys::KeyId::from_cow("nowhere"); },
       "DecryptingAllKeysets"},
      {"the parent of a chain missing", [](auto& keysets) { keysets.erase(keysets.begin() + 2); },
       "DecryptingAllKeysets"},
      {"personal symmetric key sealed under another key id",
       [](auto& keysets) { keysets[1].enc_sym_key.kid = keys::KeyId::from_cow("MP"); },
       "DecryptingSymmetricKey(SymmetricKeyBadFields(Mp))"},
      {"personal symmetric key truncated",
       [](auto& keysets) { keysets[1].enc_sym_key.data->resize(20); },
       "DecryptingSymmetricKey(GcmFailedToDecrypt)"},
      {"wrapped symmetric key changed",
       [](auto& keysets) { (*keysets[2].enc_sym_key.data)[7] ^= 1; },
       "DecryptingSymmetricKey(RsaDecryptFailed { decryption_kid: Uuid(" + personal +
           "), specified_kid: Uuid(" + personal + "), alg: RSAOAEP })"},
      {"private key blob swapped with another keyset's",
       [](auto& keysets) { keysets[1].enc_pri_key = keysets[2].enc_pri_key.clone(); },
       "DecryptingPrivateKey(SymmetricKeyBadFields(Uuid(" + personal + ")))"},
      {"signing key blob changed", [](auto& keysets) { (*keysets[1].enc_spri_key->data)[0] ^= 1; },
       "DecryptingPrivateKey(GcmFailedToDecrypt)"},
  };
  for (const auto& c : cases) {
    auto keysets = fixture_keysets();
    c.edit(keysets);
    // Good vault keys are passed along, so the error can only stem from the edited keysets.
    auto result = Keychain::unlock_with_muk(fixture_muk(), keysets, fixture_vault_keys());
    EXPECT_EQ(error_text(result), c.error) << c.name;
  }
}

// A keyset opened in one pass opens others only from the next pass on. The
// personal keyset wraps `shared` and `sibling`, `shared` wraps `child`, and
// child and sibling are each broken in their own way. Listed shared, child,
// sibling, the first pass opens shared and then meets sibling's fault;
// opening child within that pass, right after shared, would meet child's.
TEST(Keychain, AKeysetOpensOthersOnlyFromTheNextPass) {
  const std::string personal = account()["personal_keyset"];
  std::vector<EncryptedKeyset> keysets;
  // The order of these four decides the outcome. It differs from the fixture's order, so the
  // indices used below refer to this list.
  keysets.push_back(encrypted_keyset_of(account()["keysets"][1]));  // personal
  keysets.push_back(encrypted_keyset_of(account()["keysets"][2]));  // shared
  keysets.push_back(encrypted_keyset_of(account()["keysets"][0]));  // child
  // The same record as shared, so it too is wrapped by the personal keyset and is ready in the
  // first pass. Its flipped byte lies in the wrapped symmetric key, whereas the child's lies in
  // its private key, which gives the two faults different errors.
  keysets.push_back(encrypted_keyset_of(account()["keysets"][2]));  // sibling
  (*keysets[2].enc_pri_key.data)[3] ^= 1;
  (*keysets[3].enc_sym_key.data)[7] ^= 1;

  // The personal keyset opens first. The pass over its dependants opens shared, skips child, whose
  // parent was not open when the pass began, and stops at sibling with the RSA error.
  auto result = Keychain::unlock_with_muk(fixture_muk(), keysets, fixture_vault_keys());
  EXPECT_EQ(error_text(result), "DecryptingSymmetricKey(RsaDecryptFailed { decryption_kid: Uuid(" +
                                    personal + "), specified_kid: Uuid(" + personal +
                                    "), alg: RSAOAEP })");

  // Each fault alone is met, so the order above is what decides.
  keysets.pop_back();
  // With sibling gone that pass ends well and the next one reaches child. Its symmetric key
  // unwraps, then its private key fails AES-GCM.
  result = Keychain::unlock_with_muk(fixture_muk(), keysets, fixture_vault_keys());
  EXPECT_EQ(error_text(result), "DecryptingPrivateKey(GcmFailedToDecrypt)");
}

TEST(Keychain, BrokenInvariantsEndTheOperation) {
  // The returned closure owns its keysets, so it can run after the caller's vector has been moved
  // from. The result is dropped because only a thrown InternalError matters here.
  auto unlock = [](std::vector<EncryptedKeyset> keysets) {
    return [keysets = std::move(keysets)] {
      (void)Keychain::unlock_with_muk(fixture_muk(), keysets, fixture_vault_keys());
    };
  };
  // The message includes the number of personal keysets found, so none and two are told apart.
  auto bail = [](int count) {
    return "There should only ever be 1 keyset encrypted by the accounts password, but " +
           std::to_string(count) + " were found! The data is likely corrupt!";
  };
  const std::string marker =
      "internal error: entered unreachable code: marker key ids should not be used as UUIDs";

  auto two_personal = fixture_keysets();
  // Only the wrapper id changes; the symmetric key inside is still sealed to the old parent. The
  // expected text is the count and not a decryption error, so the count must be checked before
  // this keyset is opened.
  two_personal[2].encrypted_by = keys::KeyId::mp();
  EXPECT_EQ(internal_error_of(unlock(std::move(two_personal))), bail(2));

  auto no_personal = fixture_keysets();
  no_personal.erase(no_personal.begin() + 1);
  EXPECT_EQ(internal_error_of(unlock(std::move(no_personal))), bail(0));
  // An empty list counts as having no personal keyset, so it ends the operation instead of giving
  // an empty keychain.
  EXPECT_EQ(internal_error_of(unlock({})), bail(0));

  auto by_ap = fixture_keysets();
  // One keyset is still wrapped by "mp", so the count is right and the unlock gets as far as using
  // "ap" as a keyset uuid.
  by_ap[0].encrypted_by = keys::KeyId::ap();
  EXPECT_EQ(internal_error_of(unlock(std::move(by_ap))), marker);

  auto vault_key_by_mp =
      nlohmann::json::parse(fixture_vault(0)["enc_vault_key"].get<std::string>());
  // An unknown kid merely puts the vault in failed_vaults, but a marker id such as "mp" can never
  // name a keyset and ends the operation.
  vault_key_by_mp["kid"] = "mp";
  const std::vector<EncryptedVaultKey> vault_keys = {{vault_key_by_mp.dump(), vault_id(0)}};
  auto keysets = fixture_keysets();
  EXPECT_EQ(internal_error_of(
                [&] { (void)Keychain::unlock_with_muk(fixture_muk(), keysets, vault_keys); }),
            marker);
}

}  // namespace
}  // namespace zq_crypto::keychain
