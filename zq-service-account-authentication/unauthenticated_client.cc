/*
 * Builds the client used before sign-in, optionally with a source for the throttling header. When
 * a secret is given, a token holder is created first and moved into a callback, which the client's
 * session uses to obtain the header.
 */
#include "zq-service-account-authentication/unauthenticated_client.h"

#include <utility>

namespace zq_service_account_authentication {

std::expected<zq_q4_client::UnauthenticatedQ4Client, zq_q4_client::Error>
new_unauthenticated_client(std::string url, const zq_device::device::SdkDevice& device,
                           const zq_throttle_token::ThrottleSecret* throttle_secret,
                           std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher,
                           zq_throttle_token::ThrottleTokenHolder::Clock clock) {
  zq_q4_client::HeaderSource throttling_token;
  // A null secret leaves the source empty, so no throttling header is sent and the clock goes
  // unused.
  if (throttle_secret != nullptr) {
    auto holder =
        zq_throttle_token::ThrottleTokenHolder::create(*throttle_secret, std::move(clock));
    if (!holder) return std::unexpected(zq_q4_client::Error::throttle_token(holder.error()));
    throttling_token = [holder = std::move(*holder)]()
        -> std::expected<std::pair<std::string, std::string>, zq_q4_client::Error> {
      // Asking the holder on each call, rather than storing the text once, is what lets an
      // expiring token be replaced.
      auto token = holder->current();
      if (!token) return std::unexpected(zq_q4_client::Error::throttle_token(token.error()));
      return std::pair(std::string(kThrottlingTokenHeader), std::move(*token));
    };
  }
  return zq_q4_client::UnauthenticatedQ4Client::create(std::move(url), device, std::move(fetcher),
                                                       zq_q4_client::Headers(),
                                                       std::move(throttling_token));
}

}  // namespace zq_service_account_authentication
