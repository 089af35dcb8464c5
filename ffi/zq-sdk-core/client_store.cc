/*
 * Keeps the clients in a map behind a reader-writer lock: lookups share it, while storing and
 * releasing take it exclusively.
 */
#include "ffi/zq-sdk-core/client_store.h"

#include <mutex>
#include <utility>

namespace zq_sdk_core::client_store {

ClientId ClientStore::store_client(Client client) {
  auto shared = std::make_shared<Client>(std::move(client));
  // The counter is atomic, so concurrent calls draw distinct ids before taking the lock.
  const ClientId id = next_id_.fetch_add(1);
  std::shared_ptr<Client> replaced;  // ids are unique: stays empty
  {
    std::unique_lock lock(mutex_);
    std::shared_ptr<Client>& slot = clients_[id];
    replaced = std::exchange(slot, std::move(shared));
  }
  return id;
}

std::shared_ptr<Client> ClientStore::get_client(ClientId id) const {
  std::shared_lock lock(mutex_);
  auto found = clients_.find(id);
  if (found == clients_.end()) return nullptr;
  // The reference is copied while the lock is still held, so a release on another thread cannot
  // destroy the client in between.
  return found->second;
}

bool ClientStore::release_client(ClientId id) {
  std::shared_ptr<Client> removed;  // destroyed after the lock is released
  {
    std::unique_lock lock(mutex_);
    auto found = clients_.find(id);
    if (found == clients_.end()) return true;
    removed = std::move(found->second);
    clients_.erase(found);
  }
  return false;
}

}  // namespace zq_sdk_core::client_store
