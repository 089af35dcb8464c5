/*
 * Carries out the host's three operations on clients: signing one in, running a call and releasing
 * it. init_client stores the signed-in client and returns its id as JSON; invoke and
 * release_client look the client up by that id.
 */
#include "ffi/zq-sdk-core/sdk_core.h"

#include <utility>
#include <variant>

#include "ffi/zq-sdk-core/handle_invocation.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "ffi/zq-sdk-core/sign_in.h"

namespace zq_sdk_core {

SdkCore::SdkCore(std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher)
    : fetcher_(std::move(fetcher)) {}

zq_async::Task<std::expected<ResultText, Error>> SdkCore::init_client(
    zq_device::client_config::ClientConfig config) {
  // Checked before the sign-in, so a bad configuration fails without starting one.
  if (auto valid = config.validate(); !valid) {
    co_return std::unexpected(Error::InvalidUserInput{std::move(valid.error())});
  }
  // The configuration was taken by value, so it lives in the coroutine's frame for as long as this
  // waits.
  auto client = co_await sign_in::sign_in_client(config, fetcher_);
  if (!client) co_return std::unexpected(std::move(client.error()));
  const client::ClientId id = client_store_.store_client(std::move(*client));
  co_return write_json_result([id](zq_json::Writer& writer) { writer.u64(id); });
}

zq_async::Task<std::expected<ResultText, Error>> SdkCore::invoke(InvokeParameters parameters) {
  if (auto* authenticated = std::get_if<invocations::Authenticated>(&parameters.invocation)) {
    // The shared pointer keeps the client alive during the awaited call, even if it is released
    // from the store meanwhile.
    std::shared_ptr<client::Client> client = client_store_.get_client(authenticated->client_id);
    if (!client) co_return std::unexpected(Error::Internal{internal_messages::kInvalidClientId});
    co_return co_await invocations::handle_authenticated_invocation(
        std::move(client), std::move(authenticated->parameters));
  }
  auto& unauthenticated = std::get<invocations::Unauthenticated>(parameters.invocation);
  co_return co_await invocations::handle_unauthenticated_invocation(
      std::move(unauthenticated.parameters));
}

std::expected<void, Error> SdkCore::release_client(client::ClientId id) {
  if (client_store_.release_client(id)) {
    return std::unexpected(Error::Internal{internal_messages::kCouldNotDropClient});
  }
  return {};
}

}  // namespace zq_sdk_core
