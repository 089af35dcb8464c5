// The throttle secret reader on any text; a secret that reads signs a
// throttling token.

#include <chrono>

#include "foundation/json/read.h"
#include "fuzz/fuzz_support.h"
#include "throttle-token/throttle_secret.h"
#include "throttle-token/throttle_token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  auto secret = zq_json::from_text(text, zq_throttle_token::read_throttle_secret);
  (void)zq_json::from_text(text, zq_throttle_token::deserialize_throttle_secret_seed);
  if (!secret) return 0;
  zq_fuzz::check(secret->seed.size() == zq_throttle_token::kThrottleSeedSize,
                 "a secret that reads has a whole seed");
  const auto issued_at = zq_now::TimePoint(std::chrono::seconds(1700000000));
  auto token = zq_throttle_token::generate_throttle_token_at(*secret, issued_at);
  zq_fuzz::check(token.has_value(), "a secret that reads signs a throttling token");
  return 0;
}
