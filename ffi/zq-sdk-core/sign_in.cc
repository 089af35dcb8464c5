#include "ffi/zq-sdk-core/sign_in.h"

#include <memory>
#include <string>
#include <utility>

#include "zq-decrypted-item-api/decrypted_item_client.h"
#include "zq-device/device.h"
#include "zq-service-account-authentication/authenticator.h"
#include "zq-service-account-authentication/unauthenticated_client.h"
#include "zq-service-account-token-parser/parser.h"

namespace zq_sdk_core::sign_in {
namespace {

using zq_service_account_token_parser::ServiceAccountCredentials;

// Builds the unauthenticated service client over `fetcher` (with the
// throttling token when the credentials hold a throttle secret), then signs
// in as the service account and verifies the session, then builds the
// decrypted item client, which fetches the keysets. The credentials move
// into the client's authenticator, which signs in again whenever the session
// must be renewed.
zq_async::Task<std::expected<client::Client, Error>> sign_in_as_service_account(
    ServiceAccountCredentials credentials, zq_device::device::SdkDevice device,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  const zq_throttle_token::ThrottleSecret* throttle_secret =
      credentials.throttle_secret ? &*credentials.throttle_secret : nullptr;
  auto unauthenticated = zq_service_account_authentication::new_unauthenticated_client(
      credentials.sign_in_address, device, throttle_secret, std::move(fetcher));
  if (!unauthenticated) {
    co_return std::unexpected(Error::Authentication{std::move(unauthenticated.error())});
  }
  // The credentials move into the authenticator; the item client needs its
  // own copy of the master unlock key.
  zq_crypto::muk::Muk muk = credentials.muk;
  auto authenticated = co_await zq_service_account_authentication::AuthenticationFlow::authenticate(
      std::move(*unauthenticated), std::move(credentials), std::move(device));
  if (!authenticated) {
    co_return std::unexpected(Error::Authentication{std::move(authenticated.error())});
  }
  auto items = co_await zq_decrypted_item_api::DecryptedItemClient::new_(
      std::make_unique<zq_q4_client::AuthenticatedQ4Client>(std::move(*authenticated)),
      std::move(muk));
  if (!items) co_return std::unexpected(Error::DecryptedItem{std::move(items.error())});
  co_return client::Client(
      std::make_unique<zq_decrypted_item_api::DecryptedItemClient>(std::move(*items)));
}

}  // namespace

zq_async::Task<std::expected<client::Client, Error>> sign_in_client(
    const zq_device::client_config::ClientConfig& config,
    std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher) {
  auto credentials = zq_service_account_token_parser::parse(config.service_account_token.view());
  if (!credentials) {
    co_return std::unexpected(Error::InvalidServiceAccountToken{std::move(credentials.error())});
  }
  zq_device::device::SdkDevice device(credentials->device_uuid.text(), config);
  co_return co_await sign_in_as_service_account(std::move(*credentials), std::move(device),
                                                std::move(fetcher));
}

}  // namespace zq_sdk_core::sign_in
