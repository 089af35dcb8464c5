#pragma once

#include <expected>
#include <memory>
#include <string>

#include "foundation/clock/clock.h"
#include "http-fetcher/http_fetcher.h"
#include "throttle-token/throttle_secret.h"
#include "throttle-token/throttle_token_holder.h"
#include "zq-device/device.h"
#include "zq-q4-client/error.h"
#include "zq-q4-client/unauthenticated_client.h"

namespace zq_service_account_authentication {

// The header that carries the throttling token.
inline constexpr std::string_view kThrottlingTokenHeader = "ZQ-Throttling-Token";

// The client's unauthenticated service client on `url` (the token's sign-in
// address), with the user-agent texts of `device` and the shared `fetcher`.
// With a throttle secret, every request of the client and of every session
// built on it carries ZQ-Throttling-Token; the token is made here (an
// unusable secret fails with ThrottleToken, nothing built) and renewed when
// it has expired or will within a minute (a renewal failure fails that
// request with ThrottleToken before it is sent). `clock` is the wall clock
// of the token's times; tests put in their own.
std::expected<zq_q4_client::UnauthenticatedQ4Client, zq_q4_client::Error>
new_unauthenticated_client(std::string url, const zq_device::device::SdkDevice& device,
                           const zq_throttle_token::ThrottleSecret* throttle_secret,
                           std::shared_ptr<zq_http_fetcher::HttpFetcher> fetcher,
                           zq_throttle_token::ThrottleTokenHolder::Clock clock = &zq_now::now);

}  // namespace zq_service_account_authentication
