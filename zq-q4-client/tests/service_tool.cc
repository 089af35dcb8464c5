// Sends requests through an AuthenticatedSession over the real HTTP fetcher,
// for service_check.py.
//
//   service_tool <base url> <session id> <key hex> <first request id>
//                <throttling token or ""> (<method> <path> <body or "-">)...
//
// Prints one line per request: "ok " and the decrypted answer, or "error "
// and the error's text. Exits 2 on bad arguments.

#include <charconv>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http-fetcher/client_fetcher.h"
#include "tests/support/run_task.h"
#include "zq-crypto/session_key.h"
#include "zq-q4-client/authenticated_session.h"
#include "zq-q4-client/url.h"

namespace {

using zq_q4_client::AuthenticatedSession;
using zq_q4_client::AuthenticatedSessionDetails;
using zq_q4_client::Headers;

// Reads two digits for each byte, so "0aff" gives the bytes 0x0a and 0xff. An odd number of digits
// or a character that is not a hex digit gives none; empty text gives zero bytes, not a failure.
std::optional<zq_opaque_types::SecretBytes> from_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  zq_opaque_types::SecretBytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto [end, error] = std::from_chars(hex.data() + 2 * i, hex.data() + 2 * i + 2, out[i], 16);
    // The end has to be checked as well as the error: from_chars reads "1g" as 1 without an error
    // and merely stops one character early.
    if (error != std::errc() || end != hex.data() + 2 * i + 2) return std::nullopt;
  }
  return out;
}

// Keeps empty segments: "a/b" gives "a" and "b", "/a" gives "" and "a", and "" gives one empty
// segment. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  while (true) {
    std::size_t slash = path.find('/');
    // Without a further slash the length is npos, so substr takes the whole rest and the last
    // segment is stored before the return.
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program name and five fixed arguments make 6; each request adds three, so 6, 9 and 12 are
  // accepted and 7 or 8 are not.
  if (argc < 6 || (argc - 6) % 3 != 0) {
    std::cerr << "usage: service_tool <base url> <session id> <key hex> <first request id> "
                 "<throttling token> (<method> <path> <body>)...\n";
    return 2;
  }
  std::string base = argv[1];
  auto key_bytes = from_hex(argv[3]);
  std::uint64_t first_id = 0;
  std::string_view first_text = argv[4];
  auto [end, parse_error] =
      std::from_chars(first_text.data(), first_text.data() + first_text.size(), first_id);
  if (!key_bytes || parse_error != std::errc()) {
    std::cerr << "bad key or request id\n";
    return 2;
  }
  auto key = zq_crypto::session_key::SessionKey::create(zq_crypto::session_key::SessionId(argv[2]),
                                                        std::move(*key_bytes));
  if (!key) {
    std::cerr << "bad session key\n";
    return 2;
  }

  Headers extra;
  // An empty argument means no token, and the header is then left out instead of being sent empty.
  if (std::string_view(argv[5]).size() > 0) extra.emplace("ZQ-Throttling-Token", argv[5]);
  auto fetcher = std::make_shared<zq_client_fetcher::ClientFetcher>();
  zq_q4_client::UnauthenticatedSession plain("1|SDK|1000001|dev|||tool|1|linux|6|x86_64",
                                             "Kestrelle C++ SDK/0.1 tool/1", "Kestrelle SDK/0.1",
                                             fetcher, std::move(extra));
  // One session serves the whole run, so the requests share its key and the state that starts from
  // first_id.
  AuthenticatedSession session(std::move(plain),
                               AuthenticatedSessionDetails(std::move(*key), first_id));

  for (int i = 6; i < argc; i += 3) {
    auto method = zq_http_fetcher::Method::from_text(argv[i]);
    if (!method) {
      std::cerr << "bad method\n";
      return 2;
    }
    std::vector<std::string_view> segments = split_path(argv[i + 1]);
    std::string url = zq_q4_client::format_url(base, segments);
    std::string_view body = argv[i + 2];
    // A dash stands for an empty body, which means a body of a single dash cannot be sent.
    if (body == "-") body = "";
    auto answer = zq_test_support::run_task(
        session.request(url, *method, Headers{}, zq_q4_client::to_bytes(body)));
    // An empty result means the task did not finish and ends the run with 1. A request that fails
    // is printed below, and the loop goes on to the next one.
    if (!answer) return 1;
    if (*answer) {
      std::cout << "ok " << std::string((*answer)->begin(), (*answer)->end()) << "\n";
    } else {
      std::cout << "error " << answer->error().to_string() << "\n";
    }
  }
  return 0;
}
