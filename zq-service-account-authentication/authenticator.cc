/*
 * Connects the service account sign-in to the general client code.
 * AuthenticationFlow::authenticate wraps credentials and device in a ServiceAccountAuthenticator
 * and hands that over together with the client. Each call of new_unverified_session then runs
 * establish_session from the same stored credentials and device.
 */
#include "zq-service-account-authentication/authenticator.h"

#include <string>
#include <utility>

#include "zq-service-account-authentication/sign_in.h"

namespace zq_service_account_authentication {

zq_async::Task<std::expected<zq_q4_client::AuthenticatedSessionDetails, zq_q4_client::Error>>
ServiceAccountAuthenticator::new_unverified_session(
    zq_q4_client::UnauthenticatedSession session) const {
  // establish_session only borrows its arguments and starts lazily. Keeping the client in this
  // coroutine's frame and awaiting here, rather than returning the inner task, keeps it alive
  // until the sign-in ends; the authenticator itself must also outlive the task.
  const zq_q4_client::UnauthenticatedQ4Client client(std::move(session),
                                                     credentials_.sign_in_address);
  co_return co_await establish_session(client, credentials_, device_);
}

zq_q4_client::session_refresher::VerifyAuthParams ServiceAccountAuthenticator::verify_auth_params()
    const {
  return {device_.descriptor(), credentials_.sign_in_address,
          credentials_.secret_key.account_key_id()};
}

zq_async::Task<std::expected<zq_q4_client::AuthenticatedQ4Client, zq_q4_client::Error>>
AuthenticationFlow::authenticate(
    zq_q4_client::UnauthenticatedQ4Client client,
    zq_service_account_token_parser::ServiceAccountCredentials credentials,
    zq_device::device::SdkDevice device, zq_q4_client::Clock clock) {
  zq_q4_client::Headers default_headers = zq_q4_client::default_route_headers();
  auto authenticator =
      std::make_unique<ServiceAccountAuthenticator>(std::move(credentials), std::move(device));
  co_return co_await zq_q4_client::authenticate(std::move(client), std::move(authenticator),
                                                std::move(default_headers), std::move(clock));
}

}  // namespace zq_service_account_authentication
