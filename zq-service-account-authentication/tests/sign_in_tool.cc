// Signs in to the test service over the real HTTP fetcher, for
// service_check.py.
//
//   sign_in_tool <service-account token> <os> [keysets]
//
// Prints "ok " and the user id the verification reported, or "error " and
// the error's text; with "keysets", then fetches the keysets and prints
// "keysets " and their number, or "error " and the text. Exits 2 on bad
// arguments.

#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "http-fetcher/client_fetcher.h"
#include "zq-device/client_config.h"
#include "zq-device/device.h"
#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/tests/run_task.h"
#include "zq-service-account-authentication/authenticator.h"
#include "zq-service-account-authentication/unauthenticated_client.h"
#include "zq-service-account-token-parser/parser.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "keysets")) {
    std::cerr << "usage: sign_in_tool <token> <os> [keysets]\n";
    return 2;
  }
  auto credentials = zq_service_account_token_parser::parse(argv[1]);
  if (!credentials) {
    std::cout << "error " << credentials.error().message() << "\n";
    return 0;
  }

  zq_device::client_config::ClientConfig config;
  config.programming_language = "C++";
  config.sdk_version = "0.1";
  config.integration_name = "tool";
  config.integration_version = "1";
  config.request_library_name = "libcurl";
  config.request_library_version = "8";
  config.os = argv[2];
  config.os_version = "6.1.0-generic";
  config.architecture = "x86_64";
  zq_device::device::SdkDevice device(credentials->device_uuid.text(), config);

  auto fetcher = std::make_shared<zq_client_fetcher::ClientFetcher>();
  const zq_throttle_token::ThrottleSecret* throttle_secret =
      credentials->throttle_secret ? &*credentials->throttle_secret : nullptr;
  auto client = zq_service_account_authentication::new_unauthenticated_client(
      credentials->sign_in_address, device, throttle_secret, fetcher);
  if (!client) {
    std::cout << "error " << client.error().to_string() << "\n";
    return 0;
  }

  auto authenticated = zq_q4_client::testing::run_task(
      zq_service_account_authentication::AuthenticationFlow::authenticate(
          std::move(*client), std::move(*credentials), std::move(device)));
  if (!authenticated) return 1;
  if (!*authenticated) {
    std::cout << "error " << authenticated->error().to_string() << "\n";
    return 0;
  }
  auto user = zq_q4_client::testing::run_task((*authenticated)->session_refresher().user_id());
  if (!user || !*user) return 1;
  std::cout << "ok " << (*user)->text() << "\n";

  if (argc == 4) {
    auto keysets = zq_q4_client::testing::run_task(
        zq_q4_client::routes::account::get_keysets(**authenticated));
    if (!keysets) return 1;
    if (*keysets) {
      std::cout << "keysets " << (*keysets)->keysets.size() << "\n";
    } else {
      std::cout << "error " << keysets->error().to_string() << "\n";
    }
  }
  return 0;
}
