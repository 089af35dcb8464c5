#pragma once

#include <expected>

#include "foundation/async/task.h"
#include "service-records/keyset.h"
#include "zq-q4-client/authenticated_client.h"

namespace zq_q4_client::routes::account {

// The account's encrypted keysets: GET api/v2/account/keysets through the
// route pattern, read as KeysetsResponse. `client` must outlive the task.
zq_async::Task<std::expected<zq_q4_types::keyset::KeysetsResponse, Error>> get_keysets(
    const AuthenticatedClient& client);

}  // namespace zq_q4_client::routes::account
