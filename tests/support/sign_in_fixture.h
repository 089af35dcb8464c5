#pragma once

// The sign-in of the end-to-end tools: a service-account token minted by the
// test service, a device, the real HTTP fetcher, and the signed-in client.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock/clock.h"
#include "zq-crypto/muk.h"
#include "zq-device/client_config.h"
#include "zq-q4-client/authenticated_client.h"

namespace zq_test_support {

// The client configuration the tools describe themselves with, on `os`:
// "Kestrelle C++ SDK/0.1 tool/1" over libcurl 8, x86_64.
zq_device::client_config::ClientConfig tool_config(std::string os);

struct SignedIn {
  zq_q4_client::AuthenticatedQ4Client client;
  // The token's master unlock key, for clients that open the account's
  // keysets.
  zq_crypto::muk::Muk muk;
};

// Parses `token` and signs in as its service account at the token's sign-in
// address over the real HTTP fetcher, as a device on `os`; `clock` decides
// idle expiry of the client's sessions. The signed-in client, or the text of
// the error that stopped the sign-in; none when the sign-in task broke or did
// not finish.
std::optional<std::expected<SignedIn, std::string>> sign_in(
    std::string_view token, std::string os = "linux", zq_q4_client::Clock clock = zq_now::now);

}  // namespace zq_test_support
