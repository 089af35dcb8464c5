#include "ffi/zq-uniffi-core/argument_text.h"

#include <gtest/gtest.h>

namespace zq_uniffi_core {
namespace {

TEST(ArgumentTextTest, ValidUtf8PassesUnchanged) {
  for (std::string text : {std::string(), std::string("{\"a\":1}"), std::string("caf\xc3\xa9"),
                           std::string("\xe2\x82\xac 5"), std::string("\xf0\x9d\x84\x9e"),
                           std::string("\xf4\x8f\xbf\xbf"), std::string("a\0b", 3)}) {
    auto result = argument_text(zq_opaque_types::OpaqueString(text));
    ASSERT_TRUE(result.has_value()) << text;
    EXPECT_EQ(result->view(), text);
  }
}

TEST(ArgumentTextTest, InvalidUtf8NamesTheFirstBadByte) {
  struct Case {
    std::string bytes;
    int byte;
  };
  const Case cases[] = {
      {"\x80", 1},              // continuation byte without a lead
      {"ab\xc0\x80", 3},        // overlong form of U+0000
      {"\xe0\x80\xaf", 1},      // overlong three-byte form
      {"x\xed\xa0\x80", 2},     // surrogate
      {"\xf4\x90\x80\x80", 1},  // above U+10FFFF
      {"\xf5\x80\x80\x80", 1},  // lead byte never valid
      {"ok\xe2\x82", 3},        // cut short at the end
      {"\xc3\xa9\xc3(", 3},     // second byte not a continuation
      {"\xff", 1},
  };
  for (const Case& c : cases) {
    auto result = argument_text(zq_opaque_types::OpaqueString(c.bytes));
    ASSERT_FALSE(result.has_value()) << c.byte;
    EXPECT_EQ(result.error().msg, "invalid UTF-8 in argument at byte " + std::to_string(c.byte));
  }
}

}  // namespace
}  // namespace zq_uniffi_core
