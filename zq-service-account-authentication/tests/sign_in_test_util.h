/*
 * Supplies matching test data for the sign-in tests: credentials, a device and a client on a
 * FakeFetcher. The constants are shared between the credentials and the scripted answers, because
 * a sign-in compares the two. Changing one here therefore also affects expected texts in the
 * tests.
 */
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/json/read.h"
#include "zq-device/client_config.h"
#include "zq-device/device.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-q4-client/unauthenticated_client.h"
#include "zq-service-account-token-parser/credentials.h"
#include "zq-service-account-token-parser/types.h"

namespace zq_service_account_authentication::testing {

// The trailing slash is needed, as the tests append relative paths directly.
inline constexpr std::string_view kBaseUrl = "https://svc.example/";
inline constexpr std::string_view kDeviceId = "abcdefghijklmnopqrstuvwxyz";
// Used in both the token and the lookup answers; a single differing member, such as 100001
// iterations, makes the sign-in fail.
inline constexpr std::string_view kUserAuth =
    R"({"alg":"PBES2g-HS256","iterations":100000,"method":"SRPg-4096","salt":"c2FsdA"})";
// Bytes 1..32, base64url.
inline constexpr std::string_view kMukK = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";

// The credentials of a token for robot@example.com with the secret key of
// account key "ABCDEF", format "A3", on kBaseUrl.
inline zq_service_account_token_parser::ServiceAccountCredentials credentials() {
  // The e-mail is deliberately padded and in mixed case, so that tests can see it normalised.
  std::string json =
      std::string(R"({"signInAddress":")") + std::string(kBaseUrl) +
      R"(","email":" Robot@Example.COM ",)"
      R"("secretKey":"A3-ABCDEF-GHJKLM-NPQRS-TVWXY-Z2345-6789A","srpX":"1234abcd",)"
      R"("muk":{"kty":"oct","kid":"mp","alg":"A256GCM","k":")" +
      std::string(kMukK) + R"(","ext":true,"key_ops":["encrypt","decrypt"]},"userAuth":)" +
      std::string(kUserAuth) + R"(,"deviceUuid":")" + std::string(kDeviceId) + R"("})";
  // Goes through the real deserialiser, so the credentials pass the same checks as a token's; a
  // failure throws with the parser's message.
  auto parsed =
      zq_json::from_text(json, zq_service_account_token_parser::types::deserialize_credentials);
  if (!parsed)
    throw std::runtime_error("test credentials: " + std::string(parsed.error().to_string().view()));
  return std::move(*parsed);
}

inline zq_device::device::SdkDevice device(std::string os = "Linux",
                                           std::string_view device_id = kDeviceId) {
  zq_device::client_config::ClientConfig config;
  config.programming_language = "C++";
  config.sdk_version = "0.1";
  config.integration_name = "test";
  config.integration_version = "1";
  config.request_library_name = "lib";
  config.request_library_version = "2";
  // Kept exactly as given, since tests pass odd spellings and unknown systems.
  config.os = std::move(os);
  config.os_version = "6.1";
  config.architecture = "x86_64";
  return zq_device::device::SdkDevice(device_id, config);
}

inline zq_q4_client::UnauthenticatedQ4Client client(
    std::shared_ptr<zq_q4_client::testing::FakeFetcher> fetcher) {
  // The client gets its own default device, independent of the one a test passes to
  // establish_session.
  return zq_q4_client::UnauthenticatedQ4Client::create(std::string(kBaseUrl), device(),
                                                       std::move(fetcher), {});
}

}  // namespace zq_service_account_authentication::testing
