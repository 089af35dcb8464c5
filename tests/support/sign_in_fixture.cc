/*
 * Turns a service-account token into a signed-in client plus the token's unlock key. The token is
 * parsed first; its device id, sign-in address and optional throttle secret then go into an
 * unauthenticated client, which the authentication flow consumes to produce the final client. A
 * failure at a step ends the sign-in with that step's error text.
 */
#include "tests/support/sign_in_fixture.h"

#include <memory>
#include <utility>

#include "http-fetcher/client_fetcher.h"
#include "tests/support/run_task.h"
#include "zq-device/device.h"
#include "zq-service-account-authentication/authenticator.h"
#include "zq-service-account-authentication/unauthenticated_client.h"
#include "zq-service-account-token-parser/parser.h"

namespace zq_test_support {

zq_device::client_config::ClientConfig tool_config(std::string os) {
  zq_device::client_config::ClientConfig config;
  config.programming_language = "C++";
  config.sdk_version = "0.1";
  config.integration_name = "tool";
  config.integration_version = "1";
  config.request_library_name = "libcurl";
  config.request_library_version = "8";
  config.os = std::move(os);
  config.os_version = "6.1.0-generic";
  config.architecture = "x86_64";
  return config;
}

std::optional<std::expected<SignedIn, std::string>> sign_in(std::string_view token, std::string os,
                                                            zq_q4_client::Clock clock) {
  auto credentials = zq_service_account_token_parser::parse(token);
  if (!credentials) return std::unexpected(credentials.error().message());

  zq_device::device::SdkDevice device(credentials->device_uuid.text(), tool_config(std::move(os)));
  auto fetcher = std::make_shared<zq_client_fetcher::ClientFetcher>();
  // Points into credentials, or is null when the token carries no throttle secret, so it has to be
  // used before credentials is moved from below.
  const zq_throttle_token::ThrottleSecret* throttle_secret =
      credentials->throttle_secret ? &*credentials->throttle_secret : nullptr;
  auto unauthenticated = zq_service_account_authentication::new_unauthenticated_client(
      credentials->sign_in_address, device, throttle_secret, fetcher);
  if (!unauthenticated) return std::unexpected(unauthenticated.error().to_string());

  // Taken out before the authenticate call, which receives credentials by move; reading it
  // afterwards would read a moved-from object.
  zq_crypto::muk::Muk muk = credentials->muk;
  auto client = run_task(zq_service_account_authentication::AuthenticationFlow::authenticate(
      std::move(*unauthenticated), std::move(*credentials), std::move(device), std::move(clock)));
  // Two layers of result: the outer one is empty when the task yielded nothing, the inner one
  // holds the sign-in's own error.
  if (!client) return std::nullopt;
  if (!*client) return std::unexpected(client->error().to_string());
  return SignedIn{.client = std::move(**client), .muk = std::move(muk)};
}

}  // namespace zq_test_support
