/*
 * Opens an account's keysets with the muk, unwraps the vault keys with those keysets, and then
 * encrypts and decrypts items with the vault keys. OpenedKeysets::open derives the sub-keys, opens
 * the one keyset sealed with the muk, and works outwards from it to the keysets wrapped by keysets
 * already open. Keychain::unlock_with_keysets then unwraps the vault keys and builds a Keychain
 * that shares ownership of the opened keysets. A keyset that does not open fails the whole unlock,
 * while a vault key that returns an error is logged and its vault reported as failed.
 */
#include "zq-crypto/keychain.h"

#include <array>
#include <string_view>
#include <utility>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-log/log.h"
#include "zq-crypto/ec.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/rsa.h"

namespace zq_crypto::keychain {
namespace {

using keyset::EncryptedKeyset;
using keyset::Keyset;
using KeysetId = zq_uuid::Uuid<zq_uuid::Keyset>;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
using Kind = KeychainError::Kind;

// These names begin the log text of each error. The switch has no default, so a compiler that
// warns about unhandled enumerators points out a kind added without a name; such a kind would show
// as empty text.
constexpr std::string_view keychain_kind_name(Kind kind) {
  switch (kind) {
    case Kind::FormingSymmetricKey:
      return "FormingSymmetricKey";
    case Kind::FormingEncryptedKey:
      return "FormingEncryptedKey";
    case Kind::FormingRsaKey:
      return "FormingRsaKey";
    case Kind::FormingSigningKey:
      return "FormingSigningKey";
    case Kind::DecryptingPrivateKey:
      return "DecryptingPrivateKey";
    case Kind::DecryptingAllKeysets:
      return "DecryptingAllKeysets";
    case Kind::DecryptingSymmetricKey:
      return "DecryptingSymmetricKey";
    case Kind::FindingVaultKey:
      return "FindingVaultKey";
    case Kind::UnknownVault:
      return "UnknownVault";
    case Kind::DuplicateVaultKey:
      return "DuplicateVaultKey";
    case Kind::DecryptingWithVaultKey:
      return "DecryptingWithVaultKey";
    case Kind::EncryptingItem:
      return "EncryptingItem";
    case Kind::DerivingMukSubKey:
      return "DerivingMukSubKey";
    case Kind::SrpXCryptionFailed:
      return "SrpXCryptionFailed";
  }
  return {};
}

// Tells which kinds must be built with an Error, and the constructors taking a bare kind or an
// Error check against it. FormingEncryptedKey and UnknownVault give false because their payloads
// are of other types, a JSON error and a vault id. A new kind has to be placed here before it can
// be raised with an Error.
bool carries_crypto_error(Kind kind) {
  switch (kind) {
    case Kind::FormingSymmetricKey:
    case Kind::FormingRsaKey:
    case Kind::FormingSigningKey:
    case Kind::DecryptingPrivateKey:
    case Kind::DecryptingSymmetricKey:
    case Kind::DecryptingWithVaultKey:
    case Kind::EncryptingItem:
    case Kind::DerivingMukSubKey:
    case Kind::SrpXCryptionFailed:
      return true;
    case Kind::FormingEncryptedKey:
    case Kind::DecryptingAllKeysets:
    case Kind::FindingVaultKey:
    case Kind::UnknownVault:
    case Kind::DuplicateVaultKey:
      return false;
  }
  return false;
}

// The span borrows the buffer, so the bytes must outlive its use.
std::span<const std::uint8_t> as_bytes(const zq_opaque_types::SecretBytes& bytes) {
  return {bytes.data(), bytes.size()};
}

// The keyset a key id names. "mp" and "ap" there are a broken invariant
// (KeyId::as_uuid ends the operation).
KeysetId keyset_id_of(const keys::KeyId& kid) { return kid.as_uuid<zq_uuid::Keyset>(); }

// An AES key from the JSON text of a symmetric JWK.
std::expected<aes_key::AesKey, KeychainError> symmetric_key_from_json(
    const zq_opaque_types::SecretBytes& json) {
  // Text that does not read and a record that does not suit an AES key both give
  // FormingSymmetricKey; the payload inside tells them apart.
  auto jwk = jwk::Jwk::from_json(as_bytes(json));
  if (!jwk) {
    return std::unexpected(
        KeychainError(Kind::FormingSymmetricKey, Error::json_error(std::move(jwk.error()))));
  }
  auto key = aes_key::AesKey::from_jwk(std::move(*jwk));
  if (!key)
    return std::unexpected(KeychainError(Kind::FormingSymmetricKey, std::move(key.error())));
  return std::move(*key);
}

// Decrypts the private key's JSON text with the keyset's symmetric key, reads it and builds the
// key pair. A failed decryption is reported as DecryptingPrivateKey, and a failure to read the
// record or build the pair as FormingRsaKey.
std::expected<std::shared_ptr<const rsa::RsaKeyPair>, KeychainError> open_rsa_key(
    const aes_key::AesKey& sym_key, const jwe_b::JweB& enc_pri_key) {
  auto json = sym_key.decrypt_jwe_b(enc_pri_key);
  if (!json)
    return std::unexpected(KeychainError(Kind::DecryptingPrivateKey, std::move(json.error())));
  auto jwk = jwk::JwkRsa::from_json(as_bytes(*json));
  if (!jwk) {
    return std::unexpected(
        KeychainError(Kind::FormingRsaKey, Error::json_error(std::move(jwk.error()))));
  }
  auto key_pair = rsa::RsaKeyPair::from_jwk(std::move(*jwk));
  if (!key_pair)
    return std::unexpected(KeychainError(Kind::FormingRsaKey, std::move(key_pair.error())));
  return std::make_shared<const rsa::RsaKeyPair>(std::move(*key_pair));
}

// Follows the steps of open_rsa_key for the signing key. A failed decryption has the same kind,
// DecryptingPrivateKey, in both, so the kind alone does not tell which of the two private keys was
// refused.
std::expected<keyset::SigningKeyPair, KeychainError> open_signing_key(
    const aes_key::AesKey& sym_key, const jwe_b::JweB& enc_spri_key) {
  auto json = sym_key.decrypt_jwe_b(enc_spri_key);
  if (!json)
    return std::unexpected(KeychainError(Kind::DecryptingPrivateKey, std::move(json.error())));
  // The reader's own error is not kept: a signing key that does not read is
  // reported as a bad encoding.
  auto jwk = jwk::JwkEc::from_json(as_bytes(*json));
  if (!jwk) {
    return std::unexpected(
        KeychainError(Kind::FormingSigningKey, Error(Error::Kind::JwkBadEncoding)));
  }
  // Reading checks form only, so a record whose kty is "RSA" or "oct" can still have the fields of
  // a JwkEc. It is refused here, before a key is built from it.
  if (jwk->kty != jwk::KeyType::Ec) {
    return std::unexpected(
        KeychainError(Kind::FormingSigningKey, Error(Error::Kind::UnknownCurve)));
  }
  auto key_pair = ec::EcdsaKeyPair::try_from(std::move(*jwk));
  if (!key_pair) {
    return std::unexpected(KeychainError(Kind::FormingSigningKey, std::move(key_pair.error())));
  }
  return keyset::SigningKeyPair(std::move(*key_pair));
}

// Opens a keyset whose symmetric key has been unwrapped to `sym_key_json`.
std::expected<Keyset, KeychainError> decrypt_keyset_using_bytes(
    zq_opaque_types::SecretBytes sym_key_json, const EncryptedKeyset& encrypted) {
  auto sym_key = symmetric_key_from_json(sym_key_json);
  sym_key_json = {};
  if (!sym_key) return std::unexpected(std::move(sym_key.error()));

  // The RSA pair is required of every keyset, since keysets and vault keys wrapped by this one are
  // opened with it.
  auto rsa_key_pair = open_rsa_key(*sym_key, encrypted.enc_pri_key);
  if (!rsa_key_pair) return std::unexpected(std::move(rsa_key_pair.error()));

  // The keyset is named by the kid inside its own decrypted symmetric key, not by the uuid of the
  // encrypted record.
  KeysetId uuid = keyset_id_of(sym_key->kid());

  std::optional<keyset::SigningKeyPair> signing_key_pair;
  // A keyset may come without a signing key and then opens with none. One that is present but does
  // not open fails the whole keyset.
  if (encrypted.enc_spri_key) {
    auto opened = open_signing_key(*sym_key, *encrypted.enc_spri_key);
    if (!opened) return std::unexpected(std::move(opened.error()));
    signing_key_pair = std::move(*opened);
  }
  // The symmetric key is moved only now, because the uuid and both private keys were obtained
  // through it above.
  return Keyset{
      .sym_key = std::move(*sym_key),
      .uuid = std::move(uuid),
      .rsa_key_pair = std::move(*rsa_key_pair),
      .signing_key_pair = std::move(signing_key_pair),
      .sn = encrypted.sn,
  };
}

// The personal keyset: its symmetric key is sealed with the MUK.
std::expected<Keyset, KeychainError> decrypt_mp_keyset(const EncryptedKeyset& encrypted,
                                                       const muk::Muk& muk) {
  // The muk's key opens enc_sym_key directly, where the other keysets need an RSA key. Once the
  // symmetric key's JSON text is out, both kinds of keyset go through decrypt_keyset_using_bytes.
  auto sym_key_json = muk.key().decrypt_jwe_b(encrypted.enc_sym_key);
  if (!sym_key_json) {
    return std::unexpected(
        KeychainError(Kind::DecryptingSymmetricKey, std::move(sym_key_json.error())));
  }
  return decrypt_keyset_using_bytes(std::move(*sym_key_json), encrypted);
}

// Opens `others` pass by pass: a keyset is opened once the keyset that wraps
// its symmetric key is open, so a chain of n keysets takes n passes.
std::expected<KeysetMap, KeychainError> decrypt_all_keysets(
    Keyset personal, std::vector<const EncryptedKeyset*> others) {
  KeysetMap keysets;
  keysets.reserve(others.size() + 1);
  // The id is copied out first because the next call moves the keyset, and a key referring into it
  // could be read after the move.
  KeysetId personal_id = personal.uuid;
  keysets.insert_or_assign(std::move(personal_id), std::move(personal));

  std::vector<const EncryptedKeyset*> remaining = std::move(others);
  // The order of the list does not matter. With B wrapped by A, A wrapped by the personal keyset,
  // and B listed first, the first pass opens A and leaves B waiting, and the second opens B. Each
  // pass opens at least one keyset or ends the function, so the loop cannot run forever.
  while (!remaining.empty()) {
    std::vector<const EncryptedKeyset*> ready;
    std::vector<const EncryptedKeyset*> waiting;
    // The sorting is finished before any keyset of the pass is opened, so one opened now serves as
    // an opener from the next pass on. Keysets wrapped by "mp" were taken out by the caller; an
    // "ap" here is a broken invariant and throws.
    for (const EncryptedKeyset* encrypted : remaining) {
      (keysets.contains(keyset_id_of(encrypted->encrypted_by)) ? ready : waiting)
          .push_back(encrypted);
    }
    // No waiting keyset has an open opener: it is absent from the list, or the keysets wait for
    // each other, as when X is wrapped by Y and Y by X. The personal keyset and others already
    // opened are given up too.
    if (ready.empty()) return std::unexpected(KeychainError(Kind::DecryptingAllKeysets));

    for (const EncryptedKeyset* encrypted : ready) {
      // The lookup cannot miss, as ready holds only keysets whose opener is in the map and nothing
      // is erased. The reference is last used before the insert below.
      const auto& opener = keysets.at(keyset_id_of(encrypted->encrypted_by));
      auto sym_key_json = opener.rsa_key_pair->decrypt(encrypted->enc_sym_key);
      if (!sym_key_json) {
        return std::unexpected(
            KeychainError(Kind::DecryptingSymmetricKey, std::move(sym_key_json.error())));
      }
      auto opened = decrypt_keyset_using_bytes(std::move(*sym_key_json), *encrypted);
      if (!opened) return std::unexpected(std::move(opened.error()));
      // Later passes look up encrypted_by under this id. If two keysets carry the same id, the one
      // opened later replaces the earlier.
      KeysetId id = opened->uuid;
      keysets.insert_or_assign(std::move(id), std::move(*opened));
    }
    remaining = std::move(waiting);
  }
  return keysets;
}

// The opened keysets, the personal one among them, with the uuid given by the personal keyset's
// encrypted record.
struct PersonalKeysets {
  KeysetMap keysets;
  KeysetId mp_keyset_uuid;
};

std::expected<PersonalKeysets, KeychainError> decrypt_personal_keysets(
    const muk::Muk& muk, std::span<const EncryptedKeyset> encrypted_keysets) {
  // Both lists point into the caller's records, which must stay in place until the keysets are
  // open.
  std::vector<const EncryptedKeyset*> sealed_with_muk;
  std::vector<const EncryptedKeyset*> others;
  for (const auto& encrypted : encrypted_keysets) {
    (encrypted.encrypted_by.kind() == keys::KeyId::Kind::Mp ? sealed_with_muk : others)
        .push_back(&encrypted);
  }
  // keyset_bail throws, so front() below is reached only with exactly one entry. None and several
  // are treated alike, as broken data and not as an error result.
  if (sealed_with_muk.size() != 1) keyset_bail(sealed_with_muk.size());

  const EncryptedKeyset& personal_record = *sealed_with_muk.front();
  auto personal = decrypt_mp_keyset(personal_record, muk);
  if (!personal) return std::unexpected(std::move(personal.error()));
  auto keysets = decrypt_all_keysets(std::move(*personal), std::move(others));
  if (!keysets) return std::unexpected(std::move(keysets.error()));
  return PersonalKeysets{std::move(*keysets), personal_record.uuid};
}

// The kid is kept beside the key because the two go into different maps.
struct UnwrappedKey {
  keys::KeyId kid;
  aes_key::AesKey key;
};

// Unwraps one vault key: the kid of the parsed blob names a keyset, that keyset's RSA key decrypts
// the blob, and the plaintext is read as a symmetric key. Failures to parse, find, decrypt or form
// come back as errors, but a blob whose kid is "mp" or "ap" makes keyset_id_of throw, which ends
// the whole unlock and not just this vault.
std::expected<UnwrappedKey, KeychainError> decrypt_vault_key(const KeysetMap& keysets,
                                                             std::string_view enc_vault_key) {
  auto blob = jwe_b::JweB::from_json(enc_vault_key);
  if (!blob) return std::unexpected(KeychainError::forming_encrypted_key(std::move(blob.error())));
  auto keyset = keysets.find(keyset_id_of(blob->kid));
  if (keyset == keysets.end()) return std::unexpected(KeychainError(Kind::FindingVaultKey));
  auto key_json = keyset->second.rsa_key_pair->decrypt(*blob);
  if (!key_json) {
    return std::unexpected(
        KeychainError(Kind::DecryptingSymmetricKey, std::move(key_json.error())));
  }
  auto key = symmetric_key_from_json(*key_json);
  if (!key) return std::unexpected(std::move(key.error()));
  keys::KeyId kid = key->kid();
  return UnwrappedKey{std::move(kid), std::move(*key)};
}

// A vault leads to a key id, and the key id to the key, so vaults whose keys have the same kid
// share one entry in vault_keys. A vault with several failing records is listed in failed_vaults
// once for each.
struct VaultKeys {
  std::vector<VaultId> failed_vaults;
  std::unordered_map<VaultId, keys::KeyId> vault_key_ids;
  std::unordered_map<keys::KeyId, aes_key::AesKey> vault_keys;
};

std::expected<VaultKeys, KeychainError> decrypt_vault_keys(
    const KeysetMap& keysets, std::span<const EncryptedVaultKey> encrypted_keys) {
  VaultKeys result;
  for (const auto& encrypted : encrypted_keys) {
    auto unwrapped = decrypt_vault_key(keysets, encrypted.enc_vault_key);
    // One bad vault key does not stop the rest. Its vault enters neither map, so unless another
    // record for it succeeds, later use of the vault gives UnknownVault.
    if (!unwrapped) {
      ZQ_LOG(zq_log::Level::Error, "{} for vault {}", unwrapped.error(), encrypted.vault);
      result.failed_vaults.push_back(encrypted.vault);
      continue;
    }
    // try_emplace leaves an existing entry as it is and reports it, so a second key unwrapped for
    // one vault fails the whole call, even with the same kid. Failed records never get this far:
    // one failed and one good record for a vault give a usable key and an entry in failed_vaults.
    if (!result.vault_key_ids.try_emplace(encrypted.vault, unwrapped->kid).second) {
      return std::unexpected(KeychainError(Kind::DuplicateVaultKey));
    }
    // The kid was copied into vault_key_ids above and may be moved now. When two vaults' keys have
    // the same kid, the later key replaces the earlier for both.
    result.vault_keys.insert_or_assign(std::move(unwrapped->kid), std::move(unwrapped->key));
  }
  return result;
}

}  // namespace

// Takes only kinds that stand alone, such as FindingVaultKey. A kind that needs a payload throws
// here, so an error cannot lose its cause unnoticed.
KeychainError::KeychainError(Kind kind) : kind_(kind) {
  if (carries_crypto_error(kind) || kind == Kind::FormingEncryptedKey ||
      kind == Kind::UnknownVault) {
    zq_unreachable::unreachable("keychain error kind needs a payload");
  }
}

KeychainError::KeychainError(Kind kind, Error error) : kind_(kind), payload_(std::move(error)) {
  if (!carries_crypto_error(kind)) {
    zq_unreachable::unreachable("keychain error kind carries no cryptography error");
  }
}

// Goes through the constructor taking a Payload, since the other two refuse this kind;
// unknown_vault does so for the same reason.
KeychainError KeychainError::forming_encrypted_key(zq_json::Error error) {
  return KeychainError(Kind::FormingEncryptedKey, Payload(std::move(error)));
}

KeychainError KeychainError::unknown_vault(zq_uuid::Uuid<zq_uuid::Vault> vault) {
  return KeychainError(Kind::UnknownVault, Payload(std::move(vault)));
}

// Gives the kind's name with the payload in parentheses, for example
// "FormingSigningKey(JwkBadEncoding)". A kind without a payload gives the bare name, such as
// "DuplicateVaultKey".
zq_opaque_types::OpaqueString KeychainError::log_text() const {
  zq_opaque_types::OpaqueString text(keychain_kind_name(kind_));
  zq_opaque_types::OpaqueString payload_text;
  if (const auto* error = payload<Error>()) {
    payload_text = error->log_text();
  } else if (const auto* json_error = payload<zq_json::Error>()) {
    payload_text = json_error_log_text(*json_error);
  } else if (const auto* vault = payload<VaultId>()) {
    payload_text.append(vault->text());
  } else {
    return text;
  }
  text.push_back('(');
  text.append(payload_text.view());
  text.push_back(')');
  return text;
}

// Does not return, and decrypt_personal_keysets relies on that. It also serves a count of zero,
// where the text reads "but 0 were found!".
void keyset_bail(std::size_t count) {
  const std::string message =
      "There should only ever be 1 keyset encrypted by the accounts password, but " +
      std::to_string(count) + " were found! The data is likely corrupt!";
  ZQ_LOG(zq_log::Level::Error, "{}", message);
  // The message is the whole text the host receives, without the prefix
  // of `zq_unreachable::unreachable`.
  throw zq_unreachable::InternalError(message);
}

std::expected<std::shared_ptr<const OpenedKeysets>, KeychainError> OpenedKeysets::open(
    muk::Muk muk, std::span<const keyset::EncryptedKeyset> keysets) {
  // Takes one of the muk's derive methods, so that a failure in any sub-key is reported as
  // DerivingMukSubKey with its cause. It holds muk by reference and must not be called once muk
  // has been moved.
  auto derived = [&](auto derive) -> std::expected<aes_key::AesKey, KeychainError> {
    auto key = (muk.*derive)();
    if (!key)
      return std::unexpected(KeychainError(Kind::DerivingMukSubKey, std::move(key.error())));
    return std::move(*key);
  };
  // The five sub-keys come before the keysets, so a failed derivation ends the call before
  // anything is decrypted.
  auto srp_x_key = derived(&muk::Muk::derive_srp_x_key);
  if (!srp_x_key) return std::unexpected(std::move(srp_x_key.error()));
  auto account_resources_key = derived(&muk::Muk::derive_account_resources_key);
  if (!account_resources_key) return std::unexpected(std::move(account_resources_key.error()));
  auto search_weights_key = derived(&muk::Muk::derive_search_weights_key);
  if (!search_weights_key) return std::unexpected(std::move(search_weights_key.error()));
  auto share_item_settings_key = derived(&muk::Muk::derive_share_item_settings_key);
  if (!share_item_settings_key) return std::unexpected(std::move(share_item_settings_key.error()));
  auto url_autofill_parent_key = derived(&muk::Muk::derive_url_autofill_parent_key);
  if (!url_autofill_parent_key) return std::unexpected(std::move(url_autofill_parent_key.error()));

  auto personal = decrypt_personal_keysets(muk, keysets);
  if (!personal) return std::unexpected(std::move(personal.error()));

  SubKeys sub_keys{
      .srp_x_key = std::move(*srp_x_key),
      .account_resources_key = std::move(*account_resources_key),
      .search_weights_key = std::move(*search_weights_key),
      .share_item_settings_key = std::move(*share_item_settings_key),
      .url_autofill_parent_key = std::move(*url_autofill_parent_key),
  };
  // The muk is moved only here, after its last use in opening the personal keyset; the result owns
  // it from now on.
  return std::shared_ptr<const OpenedKeysets>(new OpenedKeysets(std::move(sub_keys), std::move(muk),
                                                                std::move(personal->mp_keyset_uuid),
                                                                std::move(personal->keysets)));
}

std::expected<UnlockResult, KeychainError> Keychain::unlock_with_muk(
    muk::Muk muk, std::span<const keyset::EncryptedKeyset> keysets,
    std::span<const EncryptedVaultKey> vault_keys) {
  auto opened = OpenedKeysets::open(std::move(muk), keysets);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return unlock_with_keysets(std::move(*opened), vault_keys);
}

// Starts from keysets already open, so another list of vault keys can be unlocked without deriving
// the sub-keys or opening the keysets again. The pointer must not be null.
std::expected<UnlockResult, KeychainError> Keychain::unlock_with_keysets(
    std::shared_ptr<const OpenedKeysets> keysets, std::span<const EncryptedVaultKey> vault_keys) {
  auto unwrapped = decrypt_vault_keys(keysets->keysets(), vault_keys);
  if (!unwrapped) return std::unexpected(std::move(unwrapped.error()));
  // The vault keys were unwrapped through a borrowed map, so the shared pointer can now move into
  // the keychain. Failed vaults are returned beside it, and a result with some of them still
  // counts as success.
  return UnlockResult{
      .keychain = Keychain(std::move(keysets), std::move(unwrapped->vault_keys),
                           std::move(unwrapped->vault_key_ids)),
      .failed_vaults = std::move(unwrapped->failed_vaults),
  };
}

// The result refers to a key inside this keychain and must not be used after the keychain is gone.
std::expected<std::reference_wrapper<const aes_key::AesKey>, KeychainError>
Keychain::get_vault_encryption_key(const zq_uuid::Uuid<zq_uuid::Vault>& vault) const {
  auto kid = vault_key_ids_.find(vault);
  // A vault whose key failed to unwrap has no entry either and gets the same answer as one never
  // listed.
  if (kid == vault_key_ids_.end()) return std::unexpected(KeychainError::unknown_vault(vault));
  auto key = vault_keys_.find(kid->second);
  // decrypt_vault_keys stores a key for every kid it records, so with its maps this branch is not
  // met.
  if (key == vault_keys_.end()) return std::unexpected(KeychainError(Kind::FindingVaultKey));
  return std::cref(key->second);
}

// The vault alone chooses the key; the blob's kid is not compared here. Lookup errors pass through
// unchanged, while a failed decryption becomes DecryptingWithVaultKey with its cause.
std::expected<zq_opaque_types::SecretBytes, KeychainError> Keychain::decrypt_jwe_b(
    const jwe_b::JweB& blob, const zq_uuid::Uuid<zq_uuid::Vault>& vault) const {
  auto key = get_vault_encryption_key(vault);
  if (!key) return std::unexpected(std::move(key.error()));
  auto plaintext = key->get().decrypt_jwe_b(blob);
  if (!plaintext) {
    return std::unexpected(
        KeychainError(Kind::DecryptingWithVaultKey, std::move(plaintext.error())));
  }
  return std::move(*plaintext);
}

// Uses the same lookup as decrypt_jwe_b, so the same vault must be given to open the blob again. A
// lookup error passes through, and a failed encryption becomes EncryptingItem.
std::expected<jwe_b::JweB, KeychainError> Keychain::encrypt_with_vault_key(
    std::span<const std::uint8_t> plaintext, const zq_uuid::Uuid<zq_uuid::Vault>& vault) const {
  auto key = get_vault_encryption_key(vault);
  if (!key) return std::unexpected(std::move(key.error()));
  auto blob = key->get().encrypt(plaintext);
  if (!blob) return std::unexpected(KeychainError(Kind::EncryptingItem, std::move(blob.error())));
  return std::move(*blob);
}

}  // namespace zq_crypto::keychain
