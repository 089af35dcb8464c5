/*
 * Checks the random functions against the system source and against scripted ones. The system
 * tests can assert only sizes, ranges and that draws differ. The others install a
 * ScopedByteSource, which random_fill consults on this thread, so the test decides the exact bytes
 * and when a draw fails.
 */
#include "foundation/random/random.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "foundation/opaque/secret_bytes.h"
#include "foundation/random/random_source_for_testing.h"

namespace zq_random {
namespace {

using Draw = std::vector<std::uint8_t>;

// Hands out the scripted draws in order; an empty draw stands for a failure.
testing::ByteSource scripted(std::deque<Draw>& draws) {
  // The deque is captured by reference: it must outlive the source, and the caller can see which
  // draws are left.
  return [&draws](std::span<std::uint8_t> buffer) {
    if (draws.empty()) ADD_FAILURE() << "unexpected draw";
    // ADD_FAILURE does not leave the function, so this second check keeps front() off an empty
    // deque.
    if (draws.empty()) return false;
    const Draw draw = draws.front();
    draws.pop_front();
    if (draw.empty()) return false;
    EXPECT_EQ(draw.size(), buffer.size());
    std::copy(draw.begin(), draw.end(), buffer.begin());
    return true;
  };
}

TEST(RandomTest, FillAndVecDrawFromTheSystem) {
  std::uint8_t first[32] = {};
  std::uint8_t second[32] = {};
  ASSERT_TRUE(random_fill(first).has_value());
  ASSERT_TRUE(random_fill(second).has_value());
  // Two independent 32-byte draws are equal with probability 2^-256.
  EXPECT_NE(Draw(first, first + 32), Draw(second, second + 32));

  // An empty buffer succeeds without a getrandom call, as the fill loop never runs.
  EXPECT_EQ(random_vec(0), Draw{});
  const auto bytes = random_vec(1000);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->size(), 1000u);
  const auto secret = random_vec<zq_opaque_types::SecretBytes>(32);
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->size(), 32u);
}

TEST(RandomTest, BoundedValuesStayInRange) {
  EXPECT_EQ(random_u32_n(0), std::unexpected(RandomError{}));
  EXPECT_EQ(random_u32_n(1), std::unexpected(RandomError{}));
  bool seen[2] = {};
  // With two equally likely values, 200 draws miss one of them with probability 2^-199.
  for (int i = 0; i < 200; ++i) {
    const auto value = random_u32_n(2);
    ASSERT_TRUE(value.has_value());
    ASSERT_LE(*value, 1u);
    seen[*value] = true;
  }
  EXPECT_TRUE(seen[0] && seen[1]);
  for (int i = 0; i < 1000; ++i) {
    // Here n is 2^24 - 1, so the mask is 0xFFFFFF and 0xFFFFFF itself is the one masked value to
    // reject.
    const auto value = random_u32_n(16777215);
    ASSERT_TRUE(value.has_value());
    ASSERT_LE(*value, 16777214u);
  }
}

TEST(RandomTest, BoundedValueMasksLittleEndianDrawsAndRejectsTooLargeOnes) {
  struct Case {
    std::uint32_t n;
    std::deque<Draw> draws;
    std::expected<std::uint32_t, RandomError> expected;
  };
  // Masking comes before the comparison: for n = 5, 0x0C becomes 0x0C & 7 = 4 and is accepted.
  Case cases[] = {
      // mask 0xFFFFFF: 0xFFFFFF is above n - 1 and is drawn again.
      {16777215, {{0xFF, 0xFF, 0xFF, 0x00}, {0x01, 0x02, 0x03, 0xFF}}, 0x030201u},
      {16777215, {{0xFE, 0xFF, 0xFF, 0xAB}}, 16777214u},
      // mask 1: only the lowest bit counts.
      {2, {{0xFF, 0xFF, 0xFF, 0xFF}}, 1u},
      // mask 7: 5, 6 and 7 are rejected.
      {5, {{0x07, 0, 0, 0}, {0x06, 0, 0, 0}, {0x0C, 0, 0, 0}}, 4u},
      // A failed draw ends the operation, also after a rejected one.
      {16777215, {{0xFF, 0xFF, 0xFF, 0xFF}, {}}, std::unexpected(RandomError{})},
      // Nothing is drawn for n of 0 or 1.
      {0, {}, std::unexpected(RandomError{})},
      {1, {}, std::unexpected(RandomError{})},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.n);
    testing::ScopedByteSource source(scripted(c.draws));
    EXPECT_EQ(random_u32_n(c.n), c.expected);
    // Leftover draws would mean that a value was accepted too early; surplus draws are reported by
    // the scripted source itself.
    EXPECT_TRUE(c.draws.empty());
  }
}

TEST(RandomTest, FailingSourceFailsEveryOperation) {
  testing::ScopedByteSource source([](std::span<std::uint8_t>) { return false; });
  std::uint8_t buffer[12];
  EXPECT_EQ(random_fill(buffer), std::unexpected(RandomError{}));
  EXPECT_EQ(random_vec(16), std::unexpected(RandomError{}));
  // n must be at least 2 here, because smaller values fail before the source is asked.
  EXPECT_EQ(random_u32_n(2), std::unexpected(RandomError{}));
}

}  // namespace
}  // namespace zq_random
