/*
 * Fills buffers with random bytes and draws bounded integers from them. Requests go through
 * random_fill, which asks the calling thread's test source if one is installed and getrandom
 * otherwise. random_u32_n masks four such bytes and redraws until the value fits, so a failing
 * source ends it at once.
 */
#include "foundation/random/random.h"

#include <sys/random.h>

#include <bit>
#include <cerrno>
#include <utility>

#include "foundation/random/random_source_for_testing.h"

namespace zq_random {
namespace {

thread_local testing::ByteSource* test_source = nullptr;

bool fill_from_system(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    const ssize_t got = getrandom(buffer.data(), buffer.size(), 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked for, so the loop goes on with the unfilled
    // rest.
    buffer = buffer.subspan(static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace

std::expected<void, RandomError> random_fill(std::span<std::uint8_t> buffer) {
  const bool filled = test_source != nullptr ? (*test_source)(buffer) : fill_from_system(buffer);
  if (!filled) return std::unexpected(RandomError{});
  return {};
}

std::expected<std::uint32_t, RandomError> random_u32_n(std::uint32_t n) {
  if (n <= 1) return std::unexpected(RandomError{});
  const std::uint32_t max = n - 1;
  // Smallest all-ones mask covering max: for n = 5, max is 4 with 29 leading zeros, giving 7. The
  // check above keeps max nonzero, since a shift by 32 would be undefined.
  const std::uint32_t mask = UINT32_MAX >> std::countl_zero(max);
  for (;;) {
    std::uint8_t bytes[4];
    if (auto filled = random_fill(bytes); !filled) return std::unexpected(filled.error());
    const std::uint32_t value =
        (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24) &
        mask;
    // Redrawing, unlike a modulo, keeps the values equally likely; over half of the masked range
    // is accepted.
    if (value <= max) return value;
  }
}

namespace testing {

// Saving the previous pointer lets instances nest, provided they end in reverse order on the same
// thread.
ScopedByteSource::ScopedByteSource(ByteSource source)
    : source_(std::move(source)), previous_(std::exchange(test_source, &source_)) {}

ScopedByteSource::~ScopedByteSource() { test_source = previous_; }

}  // namespace testing
}  // namespace zq_random
