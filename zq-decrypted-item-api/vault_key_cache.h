#pragma once

#include <expected>
#include <unordered_map>
#include <utility>

#include "foundation/async/async_mutex.h"
#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "zq-crypto/jwe_b.h"
#include "zq-q4-client/authenticated_client.h"
#include "zq-q4-client/error.h"

namespace zq_decrypted_item_api {

// The wrapped (still encrypted) key of every vault met so far, by vault.
// Holds no decrypted key material. Entries are never removed, only replaced
// by a newer copy of the same vault's wrapped key.
//
// The entries are reached only through `lock`, which waits for the cache as
// for any lock of the client: in the calling call's turn
// (AuthenticatedClient::take_turn), so a cancelled call leaves the line at
// once and a call that an outage ended is refused.
class VaultKeyCache {
 public:
  using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;
  using WrappedKey = zq_crypto::jwe_b::JweB;

  // The cache, held until this goes. Move only.
  class Locked {
   public:
    // The vault's wrapped key; null when there is none.
    const WrappedKey* find(const VaultId& vault) const {
      auto found = cache_->keys_.find(vault);
      return found != cache_->keys_.end() ? &found->second : nullptr;
    }
    void insert(VaultId vault, WrappedKey key) {
      cache_->keys_.insert_or_assign(std::move(vault), std::move(key));
    }

   private:
    friend class VaultKeyCache;
    Locked(VaultKeyCache& cache, zq_async::AsyncMutexGuard guard)
        : cache_(&cache), guard_(std::move(guard)) {}

    VaultKeyCache* cache_;
    zq_async::AsyncMutexGuard guard_;
  };

  // Waits for the cache in the calling call's turn at `client`'s locks;
  // fails as AuthenticatedClient::take_turn does, holding nothing. The cache
  // and the client must outlive the task.
  zq_async::Task<std::expected<Locked, zq_q4_client::Error>> lock(
      const zq_q4_client::AuthenticatedClient& client) {
    auto guard = co_await client.take_turn(mutex_);
    if (!guard) co_return std::unexpected(std::move(guard.error()));
    co_return Locked(*this, std::move(*guard));
  }

 private:
  zq_async::AsyncMutex mutex_;
  std::unordered_map<VaultId, WrappedKey> keys_;  // only under mutex_
};

}  // namespace zq_decrypted_item_api
