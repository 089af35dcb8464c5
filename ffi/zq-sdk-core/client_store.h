#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "ffi/zq-sdk-core/client.h"

namespace zq_sdk_core::client_store {

using client::Client;
using client::ClientId;

// The signed-in clients by id. Safe to use from any thread at once. The lock
// is held only for one map operation, never while waiting for anything, and
// a removed client is destroyed after the lock is released.
class ClientStore {
 public:
  ClientStore() = default;
  ClientStore(const ClientStore&) = delete;
  ClientStore& operator=(const ClientStore&) = delete;

  // Stores `client` under the next id (0 first) and returns that id. Ids
  // follow the order of the calls and are never handed out twice.
  ClientId store_client(Client client);

  // A new reference to the client stored under `id`; null when there is none.
  std::shared_ptr<Client> get_client(ClientId id) const;

  // Removes the client stored under `id`. Returns true when there was none
  // (nothing removed). Invocations that still hold the client keep it alive.
  [[nodiscard]] bool release_client(ClientId id);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<ClientId, std::shared_ptr<Client>> clients_;
  std::atomic<ClientId> next_id_{0};
};

}  // namespace zq_sdk_core::client_store
