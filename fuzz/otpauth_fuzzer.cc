// One-time-password texts (otpauth URLs and bare secrets) on any text: a
// text that reads gives a code of its digits at any time.

#include <algorithm>
#include <cctype>

#include "fuzz/fuzz_support.h"
#include "zq-totp/totp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  auto totp = zq_totp::Totp::new_(text);
  if (!totp) return 0;
  for (std::uint64_t time : {std::uint64_t{0}, std::uint64_t{1700000000}, ~std::uint64_t{0}}) {
    const std::string code = totp->generate(time);
    zq_fuzz::check(code.size() == totp->digits() &&
                       std::ranges::all_of(code, [](char c) { return c >= '0' && c <= '9'; }),
                   "a code has the secret's number of digits");
    auto result = zq_totp::generate_totp(text, time);
    zq_fuzz::check(result && result->code == code && result->seconds_remaining >= 1 &&
                       result->seconds_remaining <= result->period,
                   "generate_totp gives the same code and a remaining time within the period");
  }
  return 0;
}
