#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "foundation/ids/uuid.h"
#include "foundation/json/error.h"
#include "foundation/opaque/secret_bytes.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/error.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/key_id.h"
#include "zq-crypto/keyset.h"
#include "zq-crypto/muk.h"

// The keys unlocked for one item operation: the master unlock key opens the
// personal keyset, open keysets open the others, and the keysets' RSA keys
// unwrap vault keys, which seal and open item data.
namespace zq_crypto::keychain {

// Why a keychain could not be built or used. Its text (`log_text`, also its
// loggable form) is the variant's name, followed for a variant with a
// payload by the payload's loggable text in parentheses.
class KeychainError {
 public:
  // The order is the discriminant.
  enum class Kind : std::uint8_t {
    FormingSymmetricKey,     // Error: a decrypted symmetric key is not a usable AES key
    FormingEncryptedKey,     // JSON error: a vault key text is not a JWE-B
    FormingRsaKey,           // Error: a decrypted RSA key does not read or is refused
    FormingSigningKey,       // Error: a decrypted signing key does not read or is refused
    DecryptingPrivateKey,    // Error: a keyset's private key does not open
    DecryptingAllKeysets,    // keysets remain that no open keyset opens
    DecryptingSymmetricKey,  // Error: a keyset's symmetric key or a vault key does not open
    FindingVaultKey,         // no keyset or key for a vault key's id
    UnknownVault,            // vault id: no key was unwrapped for the vault
    DuplicateVaultKey,       // a vault was given twice
    DecryptingWithVaultKey,  // Error: item data does not open
    EncryptingItem,          // Error: item data cannot be sealed
    DerivingMukSubKey,       // Error: a sub-key of the master unlock key
    SrpXCryptionFailed,      // Error: never produced here
  };

  // A kind without payload; a kind that needs one is a broken invariant.
  explicit KeychainError(Kind kind);
  // A kind whose payload is a cryptography error; any other kind is a broken
  // invariant.
  KeychainError(Kind kind, Error error);
  static KeychainError forming_encrypted_key(zq_json::Error error);
  static KeychainError unknown_vault(zq_uuid::Uuid<zq_uuid::Vault> vault);

  Kind kind() const { return kind_; }
  // The payload of the given type, or null when the error holds another.
  template <typename T>
  const T* payload() const {
    return std::get_if<T>(&payload_);
  }

  // Wiping: a JSON error's loggable text may quote its input.
  zq_opaque_types::OpaqueString log_text() const;
  void format(std::string& out) const { out += log_text().view(); }

 private:
  using Payload =
      std::variant<std::monostate, Error, zq_json::Error, zq_uuid::Uuid<zq_uuid::Vault>>;
  KeychainError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  Payload payload_;
};

// One vault's key as the service sends it: the JWE-B JSON text of the
// wrapped key, and the vault.
struct EncryptedVaultKey {
  std::string enc_vault_key;
  zq_uuid::Uuid<zq_uuid::Vault> vault;
};

struct UnlockResult;

// Opened keysets by keyset id.
using KeysetMap = std::unordered_map<zq_uuid::Uuid<zq_uuid::Keyset>, keyset::Keyset>;

// The account's keysets opened from the master unlock key, with the key's
// sub-keys: everything a keychain holds except vault keys. Immutable once
// opened, so one may back every keychain a client builds, on any thread;
// its key material is wiped when the last holder lets go.
class OpenedKeysets {
 public:
  // Derives the MUK's sub-keys, opens the one keyset sealed with the MUK
  // ("mp") and then, pass by pass, every keyset that an open keyset wraps.
  // Errors are KeychainError values; a keyset list without exactly one
  // keyset sealed with the MUK, and a keyset that names "mp" or "ap" where a
  // keyset id belongs, are broken invariants (zq_unreachable::InternalError).
  static std::expected<std::shared_ptr<const OpenedKeysets>, KeychainError> open(
      muk::Muk muk, std::span<const keyset::EncryptedKeyset> keysets);

  const muk::Muk& muk() const { return muk_; }
  // The `uuid` of the personal keyset's encrypted record.
  const zq_uuid::Uuid<zq_uuid::Keyset>& mp_keyset_uuid() const { return mp_keyset_uuid_; }
  // Every opened keyset, by keyset id.
  const KeysetMap& keysets() const { return keysets_; }

 private:
  struct SubKeys {
    aes_key::AesKey srp_x_key;
    aes_key::AesKey account_resources_key;
    aes_key::AesKey search_weights_key;
    aes_key::AesKey share_item_settings_key;
    aes_key::AesKey url_autofill_parent_key;
  };

  OpenedKeysets(SubKeys sub_keys, muk::Muk muk, zq_uuid::Uuid<zq_uuid::Keyset> mp_keyset_uuid,
                KeysetMap keysets)
      : sub_keys_(std::move(sub_keys)),
        muk_(std::move(muk)),
        mp_keyset_uuid_(std::move(mp_keyset_uuid)),
        keysets_(std::move(keysets)) {}

  // Derived on every opening and kept, though no operation here uses them.
  SubKeys sub_keys_;
  muk::Muk muk_;
  zq_uuid::Uuid<zq_uuid::Keyset> mp_keyset_uuid_;
  KeysetMap keysets_;
};

// The keys of one operation: opened keysets and the vault keys they
// unwrapped. Immutable once unlocked; the vault keys are wiped when the
// keychain is released, the keysets when their last holder lets go.
class Keychain {
 public:
  using KeysetMap = keychain::KeysetMap;

  // Opens the keysets (OpenedKeysets::open, same errors and broken
  // invariants) and unwraps the given vault keys with them
  // (unlock_with_keysets).
  static std::expected<UnlockResult, KeychainError> unlock_with_muk(
      muk::Muk muk, std::span<const keyset::EncryptedKeyset> keysets,
      std::span<const EncryptedVaultKey> vault_keys);

  // Unwraps the given vault keys with keysets already opened. A vault key
  // that fails to unwrap is logged and listed in `failed_vaults` instead of
  // failing the unlock; a vault given twice is DuplicateVaultKey; a vault
  // key that names "mp" or "ap" where a keyset id belongs is a broken
  // invariant.
  static std::expected<UnlockResult, KeychainError> unlock_with_keysets(
      std::shared_ptr<const OpenedKeysets> keysets, std::span<const EncryptedVaultKey> vault_keys);

  // The vault's key: UnknownVault when none was unwrapped for it,
  // FindingVaultKey when its key id has no key.
  std::expected<std::reference_wrapper<const aes_key::AesKey>, KeychainError>
  get_vault_encryption_key(const zq_uuid::Uuid<zq_uuid::Vault>& vault) const;

  // Item data of the vault, opened with its key (DecryptingWithVaultKey
  // when that fails).
  std::expected<zq_opaque_types::SecretBytes, KeychainError> decrypt_jwe_b(
      const jwe_b::JweB& blob, const zq_uuid::Uuid<zq_uuid::Vault>& vault) const;

  // Item data sealed with the vault's key under a fresh nonce
  // (EncryptingItem when that fails).
  std::expected<jwe_b::JweB, KeychainError> encrypt_with_vault_key(
      std::span<const std::uint8_t> plaintext, const zq_uuid::Uuid<zq_uuid::Vault>& vault) const;

  const muk::Muk& muk() const { return keysets_->muk(); }
  // The `uuid` of the personal keyset's encrypted record.
  const zq_uuid::Uuid<zq_uuid::Keyset>& mp_keyset_uuid() const {
    return keysets_->mp_keyset_uuid();
  }
  // Every opened keyset, by keyset id.
  const KeysetMap& keysets() const { return keysets_->keysets(); }

 private:
  Keychain(std::shared_ptr<const OpenedKeysets> keysets,
           std::unordered_map<keys::KeyId, aes_key::AesKey> vault_keys,
           std::unordered_map<zq_uuid::Uuid<zq_uuid::Vault>, keys::KeyId> vault_key_ids)
      : keysets_(std::move(keysets)),
        vault_keys_(std::move(vault_keys)),
        vault_key_ids_(std::move(vault_key_ids)) {}

  std::shared_ptr<const OpenedKeysets> keysets_;
  // Unwrapped vault keys by their own key id, and each vault's key id.
  std::unordered_map<keys::KeyId, aes_key::AesKey> vault_keys_;
  std::unordered_map<zq_uuid::Uuid<zq_uuid::Vault>, keys::KeyId> vault_key_ids_;
};

struct UnlockResult {
  Keychain keychain;
  // Vaults whose key failed to unwrap, in the order their keys were given.
  std::vector<zq_uuid::Uuid<zq_uuid::Vault>> failed_vaults;
};

// Ends the operation as a broken invariant: "There should only ever be 1
// keyset encrypted by the accounts password, but <count> were found! The
// data is likely corrupt!", after an error-level log record of the same
// text.
[[noreturn]] void keyset_bail(std::size_t count);

}  // namespace zq_crypto::keychain
