#include "ffi/zq-sdk-core/sign_in.h"

#include <string>
#include <utility>

#include "foundation/zq-log/loggable.h"
#include "zq-device/device.h"
#include "zq-service-account-token-parser/parser.h"

namespace zq_sdk_core::sign_in {
namespace {

using zq_service_account_token_parser::ServiceAccountCredentials;

constexpr InternalMessage kSignInNotAvailable{"sign-in is not available yet"};

// Builds the unauthenticated service client over `fetcher` (with the
// throttling token when the credentials hold a throttle secret), signs in as
// the service account and verifies the session, then fetches the keysets and
// builds the decrypted item client from a copy of the credentials' master
// unlock key.
//
// The service client's sign-in and the decrypted item client are not part of
// the build yet, so no client can be signed in.
zq_async::Task<std::expected<client::Client, Error>> sign_in_as_service_account(
    ServiceAccountCredentials, zq_device::device::SdkDevice,
    std::shared_ptr<zq_http_fetcher::HttpFetcher>) {
  co_return std::unexpected(Error::Internal{kSignInNotAvailable});
}

}  // namespace

zq_async::Task<std::expected<client::Client, Error>> sign_in_client(
    const zq_device::client_config::ClientConfig& config,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  auto credentials = zq_service_account_token_parser::parse(config.service_account_token);
  if (!credentials) {
    std::string text;
    zq_log::loggable::append_loggable(text, credentials.error());
    co_return std::unexpected(Error::InvalidServiceAccountToken{{std::move(text)}});
  }
  zq_device::device::SdkDevice device(credentials->device_uuid.text(), config);
  co_return co_await sign_in_as_service_account(std::move(*credentials), std::move(device),
                                                std::move(fetcher));
}

}  // namespace zq_sdk_core::sign_in
