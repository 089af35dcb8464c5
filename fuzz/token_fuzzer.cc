// The service-account token parser, on any text (first byte 0) or on the
// token made of the rest as its JSON record ("zqs_" and unpadded standard
// base64), so that mutations reach the record's readers. A token that
// parses yields a throttling token when it carries a throttle secret.

#include <algorithm>
#include <string>

#include "foundation/zq-encoding/encoding.h"
#include "fuzz/fuzz_support.h"
#include "throttle-token/throttle_token.h"
#include "zq-service-account-token-parser/parser.h"

namespace {

std::string token_of_record(std::string_view record) {
  std::string encoded = zq_encoding::base64url<std::string>(zq_fuzz::bytes_of(record));
  std::replace(encoded.begin(), encoded.end(), '-', '+');
  std::replace(encoded.begin(), encoded.end(), '_', '/');
  return "zqs_" + encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = zq_fuzz::select(data, size, 2);
  if (!input.valid) return 0;
  const std::string token =
      input.choice == 0 ? std::string(input.rest) : token_of_record(input.rest);
  auto credentials = zq_service_account_token_parser::parse(token);
  if (credentials && credentials->throttle_secret) {
    const auto issued_at = zq_now::TimePoint(std::chrono::seconds(1700000000));
    auto throttle =
        zq_throttle_token::generate_throttle_token_at(*credentials->throttle_secret, issued_at);
    zq_fuzz::check(throttle.has_value(), "a token's throttle secret signs a throttling token");
  }
  return 0;
}
