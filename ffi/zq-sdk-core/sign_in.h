#pragma once

#include <expected>
#include <memory>

#include "ffi/zq-sdk-core/client.h"
#include "ffi/zq-sdk-core/error.h"
#include "foundation/async/task.h"
#include "zq-device/client_config.h"

namespace zq_http_fetcher {
class HttpFetcher;
}  // namespace zq_http_fetcher

namespace zq_sdk_core::sign_in {

// Turns a validated client configuration into a signed-in client, in this
// order: parse the service-account token (InvalidServiceAccountToken), build
// the device description, build the unauthenticated service client over
// `fetcher` (Authentication), sign in with the default header
// "ZQ-Data-Consistency: eventual" and verify the new session
// (Authentication), fetch the keysets and build the decrypted item client
// (DecryptedItem). The first failing step ends it; nothing is kept.
//
// `config` must outlive the task. Runs inside the host's polls and waits
// while requests are in flight.
zq_async::Task<std::expected<client::Client, Error>> sign_in_client(
    const zq_device::client_config::ClientConfig& config,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher);

}  // namespace zq_sdk_core::sign_in
