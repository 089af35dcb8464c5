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
#include <string_view>

#include "tests/support/run_task.h"
#include "tests/support/sign_in_fixture.h"
#include "zq-q4-client/routes/account.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "keysets")) {
    std::cerr << "usage: sign_in_tool <token> <os> [keysets]\n";
    return 2;
  }
  auto signed_in = zq_test_support::sign_in(argv[1], argv[2]);
  if (!signed_in) return 1;
  if (!*signed_in) {
    std::cout << "error " << signed_in->error() << "\n";
    return 0;
  }
  const zq_q4_client::AuthenticatedQ4Client& client = (*signed_in)->client;
  auto user = zq_test_support::run_task(client.session_refresher().user_id());
  if (!user || !*user) return 1;
  std::cout << "ok " << (*user)->text() << "\n";

  if (argc == 4) {
    auto keysets = zq_test_support::run_task(zq_q4_client::routes::account::get_keysets(client));
    if (!keysets) return 1;
    if (*keysets) {
      std::cout << "keysets " << (*keysets)->keysets.size() << "\n";
    } else {
      std::cout << "error " << keysets->error().to_string() << "\n";
    }
  }
  return 0;
}
