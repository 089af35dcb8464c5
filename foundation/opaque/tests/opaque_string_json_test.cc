/*
 * Runs read_opaque_string through from_text to check that JSON strings arrive decoded and a number
 * is a type error.
 */
#include "foundation/opaque/opaque_string_json.h"

#include <gtest/gtest.h>

#include "foundation/json/read.h"

namespace zq_opaque_types::opaque_string {
namespace {

TEST(OpaqueStringJsonTest, ReadsStringsOnly) {
  const auto text = zq_json::from_text(R"("A3-ABC\u0044")", read_opaque_string);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->view(), "A3-ABCD");

  const auto number = zq_json::from_text("5", read_opaque_string);
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error().message(), "invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace zq_opaque_types::opaque_string
