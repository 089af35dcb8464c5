/*
 * Tests that a result text reserves its capacity up front and holds compact JSON, with escapes.
 */
#include "ffi/zq-sdk-core/result_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_sdk_core {
namespace {

TEST(ResultTextTest, StartsWithItsCapacityReservedAndHoldsCompactJson) {
  EXPECT_GE(new_result_text().capacity(), kResultInitialCapacity);
  EXPECT_EQ(
      write_json_result([](zq_json::Writer& writer) { writer.u64(18446744073709551615u); }).view(),
      "18446744073709551615");
  const ResultText secret =
      write_json_result([](zq_json::Writer& writer) { writer.string("a\"b\nc"); });
  // The quote and the newline each become two characters: five characters grow to nine with the
  // outer quotes.
  EXPECT_EQ(secret.view(), "\"a\\\"b\\nc\"");
  EXPECT_GE(secret.capacity(), kResultInitialCapacity);
}

}  // namespace
}  // namespace zq_sdk_core
