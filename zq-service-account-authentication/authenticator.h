#pragma once

#include <expected>
#include <memory>

#include "foundation/async/task.h"
#include "foundation/clock/clock.h"
#include "zq-device/device.h"
#include "zq-q4-client/authenticated_client.h"
#include "zq-q4-client/session_refresher.h"
#include "zq-q4-client/unauthenticated_client.h"
#include "zq-service-account-token-parser/credentials.h"

namespace zq_service_account_authentication {

// Signs a client in as the service account of its token, for the client's
// session refresher, which owns it for the client's whole life. Immutable;
// nothing learnt during a sign-in is kept.
class ServiceAccountAuthenticator final : public zq_q4_client::session_refresher::Authenticator {
 public:
  ServiceAccountAuthenticator(
      zq_service_account_token_parser::ServiceAccountCredentials credentials,
      zq_device::device::SdkDevice device)
      : credentials_(std::move(credentials)), device_(std::move(device)) {}

  // A complete new sign-in (establish_session) over `session` and the
  // token's sign-in address. Nothing runs before the task is first resumed.
  zq_async::Task<std::expected<zq_q4_client::AuthenticatedSessionDetails, zq_q4_client::Error>>
  new_unverified_session(zq_q4_client::UnauthenticatedSession session) const override;

  // The device's descriptor, the sign-in address and the secret key's
  // account key id.
  zq_q4_client::session_refresher::VerifyAuthParams verify_auth_params() const override;

  const zq_service_account_token_parser::ServiceAccountCredentials& credentials() const {
    return credentials_;
  }
  const zq_device::device::SdkDevice& device() const { return device_; }

 private:
  zq_service_account_token_parser::ServiceAccountCredentials credentials_;
  zq_device::device::SdkDevice device_;
};

class AuthenticationFlow {
 public:
  // Signs `client` in as the service account of `credentials` and builds
  // the authenticated client: its session refresher owns a
  // ServiceAccountAuthenticator, signs in and verifies the first session;
  // its routes carry ZQ-Data-Consistency: eventual, which the sign-in and
  // verification requests do not. Completes with the first error otherwise.
  // `clock` decides idle expiry of the client's sessions.
  static zq_async::Task<std::expected<zq_q4_client::AuthenticatedQ4Client, zq_q4_client::Error>>
  authenticate(zq_q4_client::UnauthenticatedQ4Client client,
               zq_service_account_token_parser::ServiceAccountCredentials credentials,
               zq_device::device::SdkDevice device, zq_q4_client::Clock clock = zq_now::now);
};

}  // namespace zq_service_account_authentication
