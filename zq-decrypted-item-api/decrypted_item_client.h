#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "model/zq-model-item/item.h"
#include "service-records/vault_item.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/keychain.h"
#include "zq-crypto/keyset.h"
#include "zq-crypto/muk.h"
#include "zq-decrypted-item-api/decrypted_item_api.h"
#include "zq-decrypted-item-api/error.h"
#include "zq-decrypted-item-api/vault_key_cache.h"
#include "zq-item-format/apply_item_updates.h"
#include "zq-q4-client/authenticated_client.h"

namespace zq_decrypted_item_api {

// Merges an edited item into the stored one (see zq_item_format).
using zq_item_format::apply_item_updates;

// The current time in whole Unix seconds.
using SecondsClock = std::function<std::int64_t()>;

// The gateway to the contents of the vaults a signed-in account can read.
// It keeps the master unlock key, the account's keysets as fetched, the
// authenticated service client and a cache of wrapped vault keys. The
// keysets are opened once, by the first operation that needs them, and
// stay open for the client's life (they cannot change during it); each
// operation unwraps the vault keys it needs into its own keychain and drops
// them when it ends, so no vault key outlives the operation that needed it.
//
// Lock order: the cache lock, then (inside each request) the service
// client's session lock. The opened-keysets lock, a plain mutex, is taken
// by an operation that holds no other lock of the client, takes none, and is
// never held across a wait.
class DecryptedItemClient final : public DecryptedItemApi {
 public:
  // Fetches the account's keysets through `client` (KeysetRetrieval when
  // that fails) and builds the client with an empty vault-key cache. Builds
  // no keychain. `clock` gives the times of created and updated items.
  static zq_async::Task<std::expected<DecryptedItemClient, Error>> new_(
      std::unique_ptr<const zq_q4_client::AuthenticatedClient> client, zq_crypto::muk::Muk muk,
      SecondsClock clock = default_clock());

  DecryptedItemClient(DecryptedItemClient&&) noexcept = default;
  DecryptedItemClient& operator=(DecryptedItemClient&&) noexcept = default;

  zq_async::Task<std::expected<std::vector<ItemOverviewResponse>, Error>> list_items_overviews(
      zq_uuid::Uuid<zq_uuid::Vault> vault) const override;
  // Reads each overview straight from its decrypted text into what a
  // listing shows, one item after the other: no overview is built and no
  // element outlives its call of `each`.
  zq_async::Task<std::expected<void, Error>> for_each_item_overview(
      zq_uuid::Uuid<zq_uuid::Vault> vault, ListedItemOverviewFn each) const override;
  zq_async::Task<std::expected<std::vector<zq_model_vault::attributes::VaultAttributes>, Error>>
  list_vaults_attributes() const override;
  zq_async::Task<std::expected<zq_model_item::Item, Error>> get_by_uuid(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) const override;
  zq_async::Task<std::expected<zq_model_item::Item, Error>> create(
      zq_model_item::Item item, zq_uuid::Uuid<zq_uuid::Vault> vault) const override;
  zq_async::Task<std::expected<zq_model_item::Item, Error>> update(
      zq_model_item::Item edited, zq_model_item::Item stored,
      zq_uuid::Uuid<zq_uuid::Vault> vault) const override;
  zq_async::Task<std::expected<void, Error>> delete_(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) const override;

  // Sends `item` as a patch of `vault`'s items: fetches the vault's metadata
  // (not from the cache) for its wrapped key and content version, encrypts
  // the item and sends it. Gives the item's new version, or
  // VaultMetadataRetrieval, VaultKeySerialization, MukUnlock, the patch
  // building errors, VaultItemsPatch, ItemUpdateFailed (the service refused
  // the item) or Internal (the answer does not list the item). Neither reads
  // nor writes the vault-key cache.
  //
  // A patch that went out once more after its first copy got no answer,
  // and failed again (typically refused because that first copy had taken
  // effect), is settled by reading the item back: stored at the next
  // version with the sealed overview and details and the state that were
  // sent, the write took effect and that version is the result. Where the
  // item shows that it did not (it is stored at the version the write
  // needed, or another write holds the next one), and the service refused
  // the last copy, that refusal is the error (VaultItemsPatch); where it
  // cannot tell, VaultItemsPatchMayHaveTakenEffect. An item that is not
  // found shows nothing: a service whose reads lag its writes may not show
  // a new item that the first copy created. After a copy that got no
  // answer within the time limit the call takes no more turns (see
  // zq_q4_client::session_refresher::SessionLock), so nothing is read back
  // and the result is VaultItemsPatchMayHaveTakenEffect.
  zq_async::Task<std::expected<std::int32_t, Error>> update_vault_item(
      zq_model_item::Item item, zq_uuid::Uuid<zq_uuid::Vault> vault) const;

  // The vault's wrapped key, from the cache or else fetched from the
  // vault's metadata (VaultMetadataRetrieval) and cached. Holds the cache
  // lock throughout, so concurrent misses of one vault send one request;
  // waits for it as for the client's turn (AuthenticatedClient::take_turn).
  zq_async::Task<std::expected<zq_crypto::jwe_b::JweB, Error>> get_vault_enc_key(
      zq_uuid::Uuid<zq_uuid::Vault> vault) const;

  const zq_q4_client::AuthenticatedClient& client() const { return *client_; }
  std::span<const zq_crypto::keychain::keyset::EncryptedKeyset> encrypted_keysets() const {
    return encrypted_keysets_;
  }

  static SecondsClock default_clock();

 private:
  // A vault and its wrapped key, as one operation needs them.
  struct VaultKey {
    zq_uuid::Uuid<zq_uuid::Vault> vault;
    zq_crypto::jwe_b::JweB enc_vault_key;
  };

  DecryptedItemClient(std::unique_ptr<const zq_q4_client::AuthenticatedClient> client,
                      zq_crypto::muk::Muk muk,
                      std::vector<zq_crypto::keychain::keyset::EncryptedKeyset> encrypted_keysets,
                      SecondsClock clock)
      : client_(std::move(client)),
        muk_(std::move(muk)),
        encrypted_keysets_(std::move(encrypted_keysets)),
        vault_key_cache_(std::make_shared<VaultKeyCache>()),
        opened_keysets_(std::make_shared<OpenedKeysetsSlot>()),
        clock_(std::move(clock)) {}

  // The listed item `records[index]` with its decrypted overview text,
  // which is valid only during the call.
  using OpenedOverviewFn = std::function<std::expected<void, Error>(
      const zq_q4_client::routes::vault::ListedItemRecords& records, std::size_t index,
      std::string_view overview)>;

  // The listing steps up to the overviews: sends the listing request,
  // builds the keychain of the vault, then opens the records' overviews
  // one after the other, in the answer's order, handing each to `use`; the
  // first failure ends it. One buffer serves every overview.
  zq_async::Task<std::expected<void, Error>> open_item_overviews(
      zq_uuid::Uuid<zq_uuid::Vault> vault, OpenedOverviewFn use) const;

  // Opens the keysets and unwraps the given vault keys (VaultKeySerialization,
  // MukUnlock). A vault key that does not unwrap leaves its vault without a
  // key; decrypting that vault's data fails later.
  std::expected<zq_crypto::keychain::UnlockResult, Error> build_keychain(
      std::span<const VaultKey> vault_keys) const;
  // The same, with the vault keys already written as JWE-B JSON.
  std::expected<zq_crypto::keychain::UnlockResult, Error> unlock(
      std::span<const zq_crypto::keychain::EncryptedVaultKey> vault_keys) const;
  // The keysets opened from the master unlock key: kept from the first
  // success, opened again (with the same outcome) after a failure.
  std::expected<std::shared_ptr<const zq_crypto::keychain::OpenedKeysets>,
                zq_crypto::keychain::KeychainError>
  opened_keysets() const;

  // The keysets once opened; `keysets` only while `mutex` is held.
  struct OpenedKeysetsSlot {
    std::mutex mutex;
    std::shared_ptr<const zq_crypto::keychain::OpenedKeysets> keysets;
  };

  std::unique_ptr<const zq_q4_client::AuthenticatedClient> client_;
  zq_crypto::muk::Muk muk_;
  std::vector<zq_crypto::keychain::keyset::EncryptedKeyset> encrypted_keysets_;
  std::shared_ptr<VaultKeyCache> vault_key_cache_;
  std::shared_ptr<OpenedKeysetsSlot> opened_keysets_;
  SecondsClock clock_;
};

}  // namespace zq_decrypted_item_api
