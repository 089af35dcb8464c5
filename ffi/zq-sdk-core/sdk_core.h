#pragma once

#include <expected>
#include <memory>
#include <string>

#include "ffi/zq-sdk-core/client.h"
#include "ffi/zq-sdk-core/client_store.h"
#include "ffi/zq-sdk-core/error.h"
#include "ffi/zq-sdk-core/invoke_parameters.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/async/task.h"
#include "zq-device/client_config.h"

namespace zq_http_fetcher {
class HttpFetcher;
}  // namespace zq_http_fetcher

namespace zq_sdk_core {

// The process-wide spine behind the three exported operations: the HTTP
// fetcher that every client's sessions share, and the store of signed-in
// clients. Built once (see lazy_sdk_core.h) and never destroyed. Every
// method may be called from any thread at once.
class SdkCore {
 public:
  // An empty store whose next id is 0.
  explicit SdkCore(std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher);
  SdkCore(const SdkCore&) = delete;
  SdkCore& operator=(const SdkCore&) = delete;

  // Validates `config` (InvalidUserInput with every problem), signs a client
  // in and stores it: the new id as JSON (decimal digits). A failure stores
  // nothing and uses up no id. Runs inside the host's polls.
  zq_async::Task<std::expected<ResultText, Error>> init_client(
      zq_device::client_config::ClientConfig config);

  // Runs one invocation: an operation on the client named by its id
  // (Internal "invalid client id" when there is none), or an operation that
  // needs no client (not available: ends by throwing
  // zq_unreachable::InternalError). Runs inside the host's polls.
  zq_async::Task<std::expected<ResultText, Error>> invoke(InvokeParameters parameters);

  // Forgets the client stored under `id` (Internal "internal error: Could not
  // drop SDK client. Invalid client ID" when there is none). Sends nothing.
  std::expected<void, Error> release_client(client::ClientId id);

  // The store itself, for code that stores or looks clients up directly.
  client_store::ClientStore& client_store() { return client_store_; }

 private:
  std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher_;
  client_store::ClientStore client_store_;
};

}  // namespace zq_sdk_core
