/*
 * Reads and writes encrypted vault items through the service's client. The account's keysets are
 * opened once with the muk and shared, vault keys are cached, and each operation builds its own
 * keychain from them. Both item listings run through open_item_overviews, which decrypts one
 * overview at a time into a reused buffer and passes the text to a callback. create, update and
 * delete_ end in update_vault_item, which seals the item, sends it as a patch and, if the answer
 * was lost, reads the item back to settle what happened.
 */
#include "zq-decrypted-item-api/decrypted_item_client.h"

#include <optional>
#include <string>

#include "foundation/clock/clock.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/item_json.h"
#include "service-records/schema/item_state.h"
#include "zq-item-format/decrypt_item.h"
#include "zq-item-format/item_patch.h"
#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/routes/vault.h"

namespace zq_decrypted_item_api {
namespace {

using Kind = Error::Kind;
using zq_crypto::jwe_b::JweB;
using zq_crypto::keychain::EncryptedVaultKey;
using zq_crypto::keychain::Keychain;
using zq_crypto::keychain::KeychainError;
using zq_crypto::keychain::OpenedKeysets;
using zq_crypto::keychain::UnlockResult;
using zq_model_item::Item;
using zq_model_vault::attributes::VaultAttributes;
using zq_q4_client::routes::vault::VaultApi;
using ItemId = zq_uuid::Uuid<zq_uuid::Item>;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

// The new version the service reports for `item_id`, or why there is none.
std::expected<std::int32_t, Error> check_patch_answer(
    const zq_q4_types::vault::item::PatchVaultItemsResponse& answer, const ItemId& item_id) {
  // Reported failures are looked at before updated items. One entry is enough for the error, since
  // update_vault_item sends a single patch per request.
  if (answer.failed_items && !answer.failed_items->empty()) {
    return std::unexpected(Error::item_update_failed(answer.failed_items->begin()->second));
  }
  if (!answer.updated_items) {
    return std::unexpected(Error::internal("updated items were not found in the server response"));
  }
  // An answer that lists only other items is an error as well, because the caller needs this
  // item's new version.
  auto updated = answer.updated_items->find(item_id);
  if (updated == answer.updated_items->end()) {
    return std::unexpected(Error::internal("item was not found in the server response"));
  }
  return updated->second;
}

// What a write sent of its item: what its first copy, had it taken effect,
// left stored at the version after `base_version`.
struct SentItem {
  ItemId uuid;
  std::int64_t base_version = 0;
  JweB enc_overview;
  JweB enc_details;
  // The patch's `trashed` text, compared as it stands with the stored one.
  std::string state;
};

// Copies the sealed documents, because the patch itself is moved into the request afterwards.
SentItem sent_item(const zq_q4_types::vault::item::ItemPatch& patch) {
  return SentItem{.uuid = patch.uuid,
                  .base_version = patch.item_version,
                  .enc_overview = patch.enc_overview,
                  .enc_details = patch.enc_details,
                  .state = patch.trashed};
}

enum class StoredOutcome : std::uint8_t { kTookEffect, kDidNotTakeEffect, kUnknown };

// Whether the write of `sent` took effect, judged from the item as stored.
// The write needed the item at its base version and moved it one on; the
// sealed documents carry fresh nonces, so no other write stores the same.
StoredOutcome stored_outcome(
    const zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details>& stored,
    const SentItem& sent) {
  if (stored.item_version == sent.base_version) return StoredOutcome::kDidNotTakeEffect;
  // With a base version of 7, a stored 7 means the write did not happen, and an 8 is decided by
  // comparing the contents below. A 9 leaves it open: this write may have made version 8 and been
  // replaced since.
  if (stored.item_version != sent.base_version + 1) return StoredOutcome::kUnknown;
  // At the next version: this write, or another one that took its place.
  const bool holds_sent = stored.enc_overview == sent.enc_overview &&
                          stored.extra.enc_details == sent.enc_details &&
                          stored.trashed == sent.state;
  return holds_sent ? StoredOutcome::kTookEffect : StoredOutcome::kDidNotTakeEffect;
}

// Whether the service answered `error` with a refusal (4xx): the copy that
// failed so did not take effect, and is not still on its way.
bool refused_by_service(const zq_q4_client::Error& error) {
  // Only a fetcher error that carries an HTTP status can be a refusal. Everything else counts as
  // not refused, which keeps the outcome open in settle_unanswered_write.
  const auto* fetch_error = error.payload<zq_http_fetcher::Error>();
  if (fetch_error == nullptr) return false;
  const std::optional<std::uint16_t> status = fetch_error->unexpected_status();
  return status && *status >= 400 && *status <= 499;
}

// Decides the outcome of a write whose answer was lost, from the item as
// stored (see DecryptedItemClient::update_vault_item).
zq_async::Task<std::expected<std::int32_t, Error>> settle_unanswered_write(
    const zq_q4_client::AuthenticatedClient& client, VaultId vault, SentItem sent,
    zq_q4_client::Error failure) {
  const bool refused = refused_by_service(failure);
  auto stored = co_await zq_q4_client::routes::vault::get_vault_item(client, vault, sent.uuid);
  // If this read fails, its own error is dropped and the write's original failure is reported, as
  // possibly having taken effect.
  if (stored) {
    switch (stored_outcome(stored->item, sent)) {
      case StoredOutcome::kTookEffect:
        // The version found in storage stands in for the one in the lost answer, so the caller
        // sees an ordinary success.
        co_return static_cast<std::int32_t>(stored->item.item_version);
      case StoredOutcome::kDidNotTakeEffect:
        // Without a refusal a copy of the write may still arrive after this read, so the stored
        // item alone does not prove failure. Only both together allow the plain error, after which
        // the caller knows that nothing was stored.
        if (refused) co_return std::unexpected(Error(Kind::VaultItemsPatch, std::move(failure)));
        break;
      case StoredOutcome::kUnknown:
        break;
    }
  }
  // Not found proves nothing: a service whose reads lag its writes (replicas,
  // a cache) may not show an item that its first copy did create.
  co_return std::unexpected(Error(Kind::VaultItemsPatchMayHaveTakenEffect, std::move(failure)));
}

// An overview that does not read fails only its own item: the listing goes
// on without it and says so in the log, by the item's id.
void leave_out_unreadable(std::string_view item_id, const zq_json::Error& error) {
  ZQ_LOG(zq_log::Level::Warn, "item {} is left out of the listing: its overview does not read: {}",
         item_id, zq_crypto::json_error_log_text(error).view());
}

}  // namespace

SecondsClock DecryptedItemClient::default_clock() { return zq_now::now_in_seconds_signed; }

// Fetches the keysets but leaves them encrypted. A muk that does not fit them is therefore not
// noticed here but at the first operation that needs a keychain, as MukUnlock.
zq_async::Task<std::expected<DecryptedItemClient, Error>> DecryptedItemClient::new_(
    std::unique_ptr<const zq_q4_client::AuthenticatedClient> client, zq_crypto::muk::Muk muk,
    SecondsClock clock) {
  auto answer = co_await zq_q4_client::routes::account::get_keysets(*client);
  if (!answer) co_return std::unexpected(Error(Kind::KeysetRetrieval, std::move(answer.error())));
  std::vector<zq_crypto::keychain::keyset::EncryptedKeyset> keysets;
  keysets.reserve(answer->keysets.size());
  for (auto& keyset : answer->keysets) keysets.push_back(std::move(keyset).into_encrypted_keyset());
  co_return DecryptedItemClient(std::move(client), std::move(muk), std::move(keysets),
                                std::move(clock));
}

// Opens the keysets at the first call and keeps them for later ones. The mutex is held during the
// opening, so concurrent first calls do the work once. A failure is not remembered, and the next
// call tries again. The shared pointer lets the caller go on using the keysets after the lock is
// released.
std::expected<std::shared_ptr<const OpenedKeysets>, KeychainError>
DecryptedItemClient::opened_keysets() const {
  std::lock_guard lock(opened_keysets_->mutex);
  if (!opened_keysets_->keysets) {
    auto opened = OpenedKeysets::open(muk_, encrypted_keysets_);
    if (!opened) return std::unexpected(std::move(opened.error()));
    opened_keysets_->keysets = std::move(*opened);
  }
  return opened_keysets_->keysets;
}

std::expected<UnlockResult, Error> DecryptedItemClient::unlock(
    std::span<const EncryptedVaultKey> vault_keys) const {
  auto keysets = opened_keysets();
  // Failing to open the keysets and failing to unlock the keychain below are reported under the
  // same kind, MukUnlock.
  if (!keysets) return std::unexpected(Error(Kind::MukUnlock, std::move(keysets.error())));
  auto unlocked = Keychain::unlock_with_keysets(std::move(*keysets), vault_keys);
  if (!unlocked) return std::unexpected(Error(Kind::MukUnlock, std::move(unlocked.error())));
  return std::move(*unlocked);
}

// Turns each key back into JSON text, the form EncryptedVaultKey takes, and pairs it with its
// vault. A single key that cannot be serialised fails the whole call, before anything is unlocked.
std::expected<UnlockResult, Error> DecryptedItemClient::build_keychain(
    std::span<const VaultKey> vault_keys) const {
  std::vector<EncryptedVaultKey> entries;
  entries.reserve(vault_keys.size());
  for (const VaultKey& key : vault_keys) {
    auto text = key.enc_vault_key.to_json();
    if (!text) return std::unexpected(Error::vault_key_serialization(std::move(text.error())));
    entries.push_back(EncryptedVaultKey{std::move(*text), key.vault});
  }
  return unlock(entries);
}

zq_async::Task<std::expected<JweB, Error>> DecryptedItemClient::get_vault_enc_key(
    VaultId vault) const {
  // This copy of the pointer keeps the cache alive while the task is suspended.
  std::shared_ptr<VaultKeyCache> cache = vault_key_cache_;
  // The lock is kept across the request below, so a second call for the same vault waits and then
  // finds the key instead of asking the service again. In return, lookups for different vaults
  // also take turns.
  auto locked = co_await cache->lock(*client_);
  if (!locked) {
    co_return std::unexpected(Error(Kind::VaultMetadataRetrieval, std::move(locked.error())));
  }
  // Returns a copy, since the entry itself stays in the cache.
  if (const JweB* cached = locked->find(vault)) co_return *cached;
  auto metadata = co_await VaultApi::get_vault_metadata(*client_, vault);
  if (!metadata) {
    co_return std::unexpected(Error(Kind::VaultMetadataRetrieval, std::move(metadata.error())));
  }
  JweB key = std::move(metadata->combined_access.enc_vault_key);
  // Reached only after a successful fetch, so a failed one leaves no entry and the next call asks
  // again. The key is copied in because it is also the result.
  locked->insert(std::move(vault), key);
  co_return key;
}

zq_async::Task<std::expected<Item, Error>> DecryptedItemClient::get_by_uuid(VaultId vault,
                                                                            ItemId item) const {
  // The key is fetched and unlocked before the item is requested, so a vault that cannot be opened
  // fails without that request.
  auto key = co_await get_vault_enc_key(vault);
  if (!key) co_return std::unexpected(std::move(key.error()));
  const VaultKey vault_keys[] = {VaultKey{vault, std::move(*key)}};
  auto unlocked = build_keychain(vault_keys);
  if (!unlocked) co_return std::unexpected(std::move(unlocked.error()));

  auto answer = co_await zq_q4_client::routes::vault::get_vault_item(*client_, vault, item);
  if (!answer) {
    co_return std::unexpected(Error(Kind::ItemDetailsRetrieval, std::move(answer.error())));
  }
  // Checked ahead of decryption: a trashed or deleted item gives ItemNotActive even if its
  // contents could not be opened.
  if (zq_q4_schema::item::item_state_from(answer->item.trashed) !=
      zq_q4_schema::item::ItemState::Active) {
    co_return std::unexpected(Error(Kind::ItemNotActive));
  }
  auto decrypted = zq_item_format::decrypt_item(unlocked->keychain, vault, answer->item);
  if (!decrypted) {
    co_return std::unexpected(
        Error::from_item_format(std::move(decrypted.error())).naming_item(std::move(item)));
  }
  co_return std::move(*decrypted);
}

// Fetches all overviews of the vault, opens them in the service's order and calls `use` for each.
// The text passed to `use` is valid only during that call. An error from `use` ends the run, so a
// callback that wants to skip an item must return success.
zq_async::Task<std::expected<void, Error>> DecryptedItemClient::open_item_overviews(
    VaultId vault, OpenedOverviewFn use) const {
  auto answer = co_await zq_q4_client::routes::vault::get_vault_items_overviews(*client_, vault);
  if (!answer) {
    co_return std::unexpected(Error(Kind::ItemOverviewsRetrieval, std::move(answer.error())));
  }
  auto key = co_await get_vault_enc_key(vault);
  if (!key) co_return std::unexpected(std::move(key.error()));
  const VaultKey vault_keys[] = {VaultKey{vault, std::move(*key)}};
  auto unlocked = build_keychain(vault_keys);
  if (!unlocked) co_return std::unexpected(std::move(unlocked.error()));
  // Comes after the unlocking on purpose of order: an empty vault whose key cannot be opened still
  // fails instead of passing for an empty listing.
  if (!answer->items || answer->items->empty()) co_return std::expected<void, Error>();

  // Each overview as Keychain::decrypt_jwe_b opens it, in one buffer.
  auto vault_key = unlocked->keychain.get_vault_encryption_key(vault);
  if (!vault_key) {
    co_return std::unexpected(Error(Kind::ItemOverviewDecryption, std::move(vault_key.error())));
  }
  auto opener = vault_key->get().opener();
  zq_opaque_types::SecretBytes buffer;
  const auto& records = *answer->items;
  // One item: its overview opened (into the buffer of the item before) and
  // handed to `use`.
  auto open_item = [&](std::size_t index) -> std::expected<void, Error> {
    // The buffer is moved into the opening and comes back as `opened`. If decryption fails it is
    // not returned, which does no harm because the loop stops at the first error.
    auto opened = opener.decrypt_jwe_b(
        records[index].enc_overview.for_opening(records.store(), std::move(buffer)));
    if (!opened) {
      return std::unexpected(Error(
          Kind::ItemOverviewDecryption,
          KeychainError(KeychainError::Kind::DecryptingWithVaultKey, std::move(opened.error()))));
    }
    const std::string_view text(reinterpret_cast<const char*>(opened->data()), opened->size());
    auto used = use(records, index, text);
    // Only now may the buffer be given back: `text` points into it, and the next item overwrites
    // it.
    buffer = std::move(*opened);
    return used;
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto item = open_item(i);
    // An item that cannot be opened or read ends the listing.
    if (!item) co_return std::unexpected(std::move(item.error()));
  }
  co_return std::expected<void, Error>();
}

zq_async::Task<std::expected<std::vector<ItemOverviewResponse>, Error>>
DecryptedItemClient::list_items_overviews(VaultId vault) const {
  std::vector<ItemOverviewResponse> overviews;
  // The callback captures by reference, which holds because this task and its locals stay in place
  // until the awaited one is done. `vault` is passed as a copy, since the callback reads it for
  // each response.
  auto opened = co_await open_item_overviews(
      vault,
      [&](const auto& records, std::size_t index,
          std::string_view text) -> std::expected<void, Error> {
        const auto& record = records[index];
        auto object = zq_model_item::json::parse_object(text);
        if (!object) {
          // Returning success here makes the loop go on with the next item; an error would end the
          // listing.
          leave_out_unreadable(record.uuid, object.error());
          return {};
        }
        ItemId item(record.uuid);
        // The overview is built first, because the id is moved into the response right after.
        auto overview = zq_model_item::ItemOverview::from_raw_parts(item, std::move(*object));
        overviews.push_back(
            ItemOverviewResponse{std::move(overview), std::move(item),
                                 zq_uuid::Uuid<zq_uuid::Template>(record.template_uuid), vault});
        return {};
      });
  if (!opened) co_return std::unexpected(std::move(opened.error()));
  co_return overviews;
}

zq_async::Task<std::expected<void, Error>> DecryptedItemClient::for_each_item_overview(
    VaultId vault, ListedItemOverviewFn each) const {
  // One object is refilled by each read, so what `each` receives changes with the next item and
  // must be copied to be kept.
  zq_model_item::ListedOverview overview;
  std::size_t overview_text_length = 0;
  co_return co_await open_item_overviews(
      vault,
      [&](const auto& records, std::size_t index,
          std::string_view text) -> std::expected<void, Error> {
        // The records are first seen inside the callback, so the total is worked out at the first
        // item, before its text is read. It is therefore complete even if that item turns out
        // unreadable. An empty vault never gets here, and `each` is not called.
        if (index == 0) {
          constexpr std::size_t kTagLength = 16;
          for (std::size_t i = 0; i < records.size(); ++i) {
            const std::size_t sealed = records[i].enc_overview.data_length();
            // Each sealed text is 16 bytes longer than its plaintext: 116 sealed bytes count as
            // 100. Lengths of 16 or less count as 0, as the unsigned subtraction would otherwise
            // wrap round to a huge number.
            overview_text_length += sealed > kTagLength ? sealed - kTagLength : 0;
          }
        }
        const auto& record = records[index];
        if (auto read = overview.read(text, record.uuid); !read) {
          leave_out_unreadable(record.uuid, read.error());
          return {};
        }
        each(ListedItemOverview{.uuid = record.uuid,
                                .template_uuid = record.template_uuid,
                                .overview = overview,
                                .item_count = records.size(),
                                .overview_text_length = overview_text_length});
        return {};
      });
}

zq_async::Task<std::expected<std::vector<VaultAttributes>, Error>>
DecryptedItemClient::list_vaults_attributes() const {
  auto vaults = co_await zq_q4_client::routes::vault::get_vaults(*client_);
  if (!vaults) {
    co_return std::unexpected(Error(Kind::AllVaultsMetadataRetrieval, std::move(vaults.error())));
  }
  // The keys the listing carries; a vault listed without its own is looked
  // up (and so cached) on its own.
  std::vector<VaultKey> keys;
  keys.reserve(vaults->size());
  // Set once a key came with the listing. Keys fetched one by one are already cached by
  // get_vault_enc_key, so without listed ones there is nothing to store.
  bool listed_keys = false;
  for (const auto& record : *vaults) {
    if (record.combined_access) {
      keys.push_back(VaultKey{record.uuid, record.combined_access->enc_vault_key});
      listed_keys = true;
      continue;
    }
    // This call takes its own turn at the cache, which is why the listed keys are stored only
    // after the loop and no lock is held here.
    auto fetched = co_await get_vault_enc_key(record.uuid);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    keys.push_back(VaultKey{record.uuid, std::move(*fetched)});
  }
  if (listed_keys) {
    // Only a cache: a call that may no longer take a turn lists without it.
    std::shared_ptr<VaultKeyCache> cache = vault_key_cache_;
    if (auto locked = co_await cache->lock(*client_)) {
      for (const VaultKey& key : keys) locked->insert(key.vault, key.enc_vault_key);
    }
  }
  // One keychain holds the keys of all listed vaults, so the keysets are needed just once for the
  // whole listing.
  auto unlocked = build_keychain(keys);
  if (!unlocked) co_return std::unexpected(std::move(unlocked.error()));

  std::vector<VaultAttributes> attributes;
  attributes.reserve(vaults->size());
  // Stricter than the item listing: a single vault whose attributes do not decrypt or read fails
  // the whole call, and what was collected so far is dropped.
  for (const auto& record : *vaults) {
    auto plaintext = unlocked->keychain.decrypt_jwe_b(record.enc_attrs, record.uuid);
    if (!plaintext) {
      co_return std::unexpected(Error(Kind::VaultOverviewDecryption, std::move(plaintext.error())));
    }
    auto read = VaultAttributes::from_json(std::span<const std::uint8_t>(*plaintext));
    if (!read) {
      co_return std::unexpected(Error(Kind::VaultOverviewDeserialization, std::move(read.error())));
    }
    attributes.push_back(std::move(*read));
  }
  co_return attributes;
}

// Seals `item`, sends it as the only patch of a request and gives the version it is stored under.
// create, update and delete_ share this path, so they also share its handling of lost answers.
zq_async::Task<std::expected<std::int32_t, Error>> DecryptedItemClient::update_vault_item(
    Item item, VaultId vault) const {
  // Asked for at each write, not taken from the key cache, because the patch needs the vault's
  // content version, which the cache does not hold. The key that comes along is used directly.
  auto metadata = co_await VaultApi::get_vault_metadata(*client_, vault);
  if (!metadata) {
    co_return std::unexpected(Error(Kind::VaultMetadataRetrieval, std::move(metadata.error())));
  }
  // Copied now, since `item` is moved into the patch below and the id is needed to find its entry
  // in the answer.
  const ItemId item_id = item.metadata.uuid;
  std::vector<zq_q4_types::vault::item::ItemPatch> patches;
  std::optional<SentItem> sent;
  {
    // The keychain is dropped, and its keys wiped, before the patch is sent.
    const VaultKey vault_keys[] = {VaultKey{vault, metadata->combined_access.enc_vault_key}};
    auto unlocked = build_keychain(vault_keys);
    if (!unlocked) co_return std::unexpected(std::move(unlocked.error()));
    auto patch = zq_item_format::item_patch(unlocked->keychain, vault, std::move(item));
    if (!patch) co_return std::unexpected(Error::from_item_format(std::move(patch.error())));
    // Must come before the move on the next line. Every path that leaves this block without
    // returning has set `sent`, so it can be dereferenced later.
    sent = sent_item(*patch);
    patches.push_back(std::move(*patch));
  }
  auto answer = co_await VaultApi::patch_vault_items(*client_, vault, metadata->content_version,
                                                     std::move(patches));
  // At least one copy of the request got no answer, so the error alone does not tell whether the
  // item was stored.
  if (!answer && answer.error().is_after_unanswered_copy()) {
    co_return co_await settle_unanswered_write(*client_, std::move(vault), std::move(*sent),
                                               std::move(answer.error()));
  }
  if (!answer) co_return std::unexpected(Error(Kind::VaultItemsPatch, std::move(answer.error())));
  co_return check_patch_answer(*answer, item_id);
}

zq_async::Task<std::expected<Item, Error>> DecryptedItemClient::create(Item item,
                                                                       VaultId vault) const {
  // The clock is read once so that both times of a new item are equal.
  const std::int64_t now = clock_();
  item.metadata.created_at = now;
  item.metadata.updated_at = now;
  // Passed as a copy, because the item is returned to the caller. Its version is set only once the
  // service has reported one.
  auto version = co_await update_vault_item(item, std::move(vault));
  if (!version) co_return std::unexpected(std::move(version.error()));
  item.metadata.version = *version;
  co_return item;
}

zq_async::Task<std::expected<Item, Error>> DecryptedItemClient::update(Item edited, Item stored,
                                                                       VaultId vault) const {
  // `edited` is used up by the merge; from here on `stored` is the merged item that is sent and
  // returned.
  apply_item_updates(std::move(edited), stored, clock_());
  auto version = co_await update_vault_item(stored, std::move(vault));
  if (!version) co_return std::unexpected(std::move(version.error()));
  stored.metadata.version = *version;
  co_return stored;
}

zq_async::Task<std::expected<void, Error>> DecryptedItemClient::delete_(VaultId vault,
                                                                        ItemId item) const {
  // get_by_uuid gives active items only, so deleting one that is already trashed or deleted fails
  // with ItemNotActive and nothing is written.
  auto stored = co_await get_by_uuid(vault, std::move(item));
  if (!stored) co_return std::unexpected(std::move(stored.error()));
  // Only the state changes; the times stay as they were read. The whole item is then sealed again
  // and sent like any other update.
  stored->metadata.state = zq_q4_schema::item::ItemState::Deleted;
  auto version = co_await update_vault_item(std::move(*stored), std::move(vault));
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return std::expected<void, Error>{};
}

}  // namespace zq_decrypted_item_api
