#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "zq-decrypted-item-api/decrypted_item_api.h"

namespace zq_sdk_core::client {

// The number under which a client is stored, handed to the host as decimal
// text. Ids start at 0 and are never reused within the process.
using ClientId = std::uint64_t;

// One signed-in client. It is shared by reference counting between the
// client store and every invocation that uses it, and destroyed (its key
// material wiped) when the last holder lets go.
//
// Its one part is the decrypted item client that sign-in builds: the
// authenticated service client with its session, the master unlock key, the
// account's encrypted keysets, those keysets opened (by the first operation
// that needs them, then kept) and the vault-key cache. Invocations reach it
// through the item API it implements.
class Client {
 public:
  // A client with no parts, for tests of the store; operations on it are a
  // broken invariant.
  Client() = default;
  explicit Client(std::unique_ptr<const zq_decrypted_item_api::DecryptedItemApi> items)
      : items_(std::move(items)) {}
  Client(Client&&) = default;
  Client& operator=(Client&&) = default;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // The client's items and vaults; null only for a client made by the
  // default constructor.
  const zq_decrypted_item_api::DecryptedItemApi* items() const { return items_.get(); }

 private:
  std::unique_ptr<const zq_decrypted_item_api::DecryptedItemApi> items_;
};

}  // namespace zq_sdk_core::client
