#pragma once

#include <unordered_map>

#include "foundation/async/async_mutex.h"
#include "foundation/ids/uuid.h"
#include "zq-crypto/jwe_b.h"

namespace zq_decrypted_item_api {

// The wrapped (still encrypted) key of every vault met so far, by vault.
// Holds no decrypted key material. `keys` may only be touched while
// `mutex` is held. Entries are never removed, only replaced by a newer copy
// of the same vault's wrapped key.
struct VaultKeyCache {
  zq_async::AsyncMutex mutex;
  std::unordered_map<zq_uuid::Uuid<zq_uuid::Vault>, zq_crypto::jwe_b::JweB> keys;
};

}  // namespace zq_decrypted_item_api
