/*
 * Checks that a TextWipeGuard leaves only zeros in the whole allocation of its string once it goes
 * out of scope.
 */
#include "ffi/zq-sdk-core/text_wipe.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_sdk_core {
namespace {

TEST(TextWipeGuardTest, ZeroesTheWholeBufferWhenItEnds) {
  for (std::string text : {std::string("short"), std::string(200, 's')}) {
    // The capacity is at least 300, so halving the sizes to 2 and 100 leaves plenty of bytes past
    // the end.
    text.reserve(300);
    text.resize(text.size() / 2);  // bytes past the size are wiped too
    const char* data = text.data();
    const std::size_t capacity = text.capacity();
    { const TextWipeGuard guard(text); }
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], '\0') << i;
  }
}

}  // namespace
}  // namespace zq_sdk_core
