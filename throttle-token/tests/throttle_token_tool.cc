// Prints the throttling token for a seed, a key id and an issue time, so
// that an independent implementation can check it:
//   throttle-token-tool <seed hex> <key id hex> <unix seconds>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/zq-encoding/encoding.h"
#include "throttle-token/throttle_token.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <seed hex> <key id hex> <unix seconds>\n", argv[0]);
    return 2;
  }
  auto seed = zq_encoding::from_hex<zq_opaque_types::SecretBytes>(argv[1]);
  auto key_id = zq_encoding::from_hex(argv[2]);
  if (!seed || !key_id) {
    std::fprintf(stderr, "bad hexadecimal argument\n");
    return 2;
  }
  zq_throttle_token::ThrottleSecret secret{std::move(*seed),
                                           std::string(key_id->begin(), key_id->end())};
  const zq_now::TimePoint issued_at{std::chrono::seconds(std::atoll(argv[3]))};
  auto token = zq_throttle_token::generate_throttle_token_at(secret, issued_at);
  if (!token) {
    std::fprintf(stderr, "%s\n", token.error().message().c_str());
    return 1;
  }
  std::printf("%s\n", token->c_str());
  return 0;
}
