// Signs in to the test service over the real HTTP fetcher and runs routes
// of the signed-in client, for route_check.py.
//
//   route_tool <service-account token> <command>...
//
// Commands, run in order after the sign-in:
//   keysets  fetch the keysets; prints "keysets " and their number, or
//            "error " and the error's text
//   idle     move the client's wall clock 1801 seconds on; prints "idle"
//   pause    prints "paused" and waits for a line on standard input
// The sign-in prints "signed in" or "error " and the error's text (and then
// stops). Exits 2 on bad arguments, 1 when a task does not finish.

#include <atomic>
#include <chrono>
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

namespace {

zq_device::client_config::ClientConfig tool_config() {
  zq_device::client_config::ClientConfig config;
  config.programming_language = "C++";
  config.sdk_version = "0.1";
  config.integration_name = "route-tool";
  config.integration_version = "1";
  config.request_library_name = "libcurl";
  config.request_library_version = "8";
  config.os = "linux";
  config.os_version = "6.1.0-generic";
  config.architecture = "x86_64";
  return config;
}

// How far the client's clock stands ahead of the wall clock.
std::atomic<std::int64_t> clock_offset_seconds{0};

zq_now::TimePoint shifted_now() {
  return zq_now::now() + std::chrono::seconds(clock_offset_seconds.load());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: route_tool <token> <command>...\n";
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    std::string_view command = argv[i];
    if (command != "keysets" && command != "idle" && command != "pause") {
      std::cerr << "unknown command " << command << "\n";
      return 2;
    }
  }
  auto credentials = zq_service_account_token_parser::parse(argv[1]);
  if (!credentials) {
    std::cout << "error " << credentials.error().message() << std::endl;
    return 0;
  }
  zq_device::device::SdkDevice device(credentials->device_uuid.text(), tool_config());
  auto fetcher = std::make_shared<zq_client_fetcher::ClientFetcher>();
  const zq_throttle_token::ThrottleSecret* throttle_secret =
      credentials->throttle_secret ? &*credentials->throttle_secret : nullptr;
  auto unauthenticated = zq_service_account_authentication::new_unauthenticated_client(
      credentials->sign_in_address, device, throttle_secret, fetcher);
  if (!unauthenticated) {
    std::cout << "error " << unauthenticated.error().to_string() << std::endl;
    return 0;
  }
  auto client = zq_q4_client::testing::run_task(
      zq_service_account_authentication::AuthenticationFlow::authenticate(
          std::move(*unauthenticated), std::move(*credentials), std::move(device), &shifted_now));
  if (!client) return 1;
  if (!*client) {
    std::cout << "error " << client->error().to_string() << std::endl;
    return 0;
  }
  std::cout << "signed in" << std::endl;

  for (int i = 2; i < argc; ++i) {
    std::string_view command = argv[i];
    if (command == "keysets") {
      auto keysets =
          zq_q4_client::testing::run_task(zq_q4_client::routes::account::get_keysets(**client));
      if (!keysets) return 1;
      if (*keysets) {
        std::cout << "keysets " << (*keysets)->keysets.size() << std::endl;
      } else {
        std::cout << "error " << keysets->error().to_string() << std::endl;
      }
    } else if (command == "idle") {
      clock_offset_seconds += 1801;
      std::cout << "idle" << std::endl;
    } else {
      std::cout << "paused" << std::endl;
      std::string line;
      std::getline(std::cin, line);
    }
  }
  return 0;
}
