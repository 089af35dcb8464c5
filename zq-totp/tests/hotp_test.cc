/*
 * Compares hotp_code with published codes, then checks that arguments outside its contract throw
 * instead of giving a code.
 */
#include "zq-totp/hotp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/unreachable/unreachable.h"

namespace zq_totp {
namespace {

// A view, not a copy: the text must outlive the span, as the string literals used here do. The
// closing NUL is not counted.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// RFC 4226 Appendix D: the ASCII secret "12345678901234567890", HMAC-SHA-1,
// six digits, counters 0 to 9.
TEST(HotpTest, Rfc4226AppendixD) {
  const std::string_view kCodes[] = {"755224", "287082", "359152", "969429", "338314",
                                     "254676", "287922", "162583", "399871", "520489"};
  for (std::uint64_t counter = 0; counter < std::size(kCodes); ++counter) {
    SCOPED_TRACE(counter);
    EXPECT_EQ(hotp_code(Algorithm::Sha1, bytes_of("12345678901234567890"), counter, 6),
              kCodes[counter]);
  }
}

// Each call breaks one rule only: an empty secret, then 0 and 9 digits, the nearest counts outside
// 1 to 8.
TEST(HotpTest, RefusesBrokenInvariants) {
  const auto secret = bytes_of("12345678901234567890");
  EXPECT_THROW(hotp_code(Algorithm::Sha1, {}, 0, 6), zq_unreachable::InternalError);
  EXPECT_THROW(hotp_code(Algorithm::Sha1, secret, 0, 0), zq_unreachable::InternalError);
  EXPECT_THROW(hotp_code(Algorithm::Sha1, secret, 0, 9), zq_unreachable::InternalError);
}

}  // namespace
}  // namespace zq_totp
