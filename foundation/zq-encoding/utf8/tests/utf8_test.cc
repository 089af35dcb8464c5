#include "foundation/zq-encoding/utf8/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zq_utf8 {
namespace {

using namespace std::string_literals;

// Boundaries of the well-formed byte sequences (Unicode's table of
// well-formed UTF-8) and the forms just outside them.
TEST(Utf8Test, ValidPrefixLength) {
  struct Case {
    std::string text;
    std::size_t valid;
  };
  const Case cases[] = {
      {"", 0},
      {"abc\x7f"s, 4},
      {"\0x"s, 2},
      {"\xc2\x80\xdf\xbf", 4},                               // U+0080, U+07FF
      {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", 9},           // U+0800, U+D7FF, U+E000
      {"\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", 11},  // U+FFFF, U+10000, U+10FFFF
      {"a\xc0\x80", 1},                                      // overlong NUL
      {"a\xc1\xbf", 1},                                      // overlong U+007F
      {"a\xe0\x9f\xbf", 1},                                  // overlong U+07FF
      {"a\xf0\x8f\xbf\xbf", 1},                              // overlong U+FFFF
      {"a\xed\xa0\x80", 1},                                  // U+D800
      {"a\xed\xbf\xbf", 1},                                  // U+DFFF
      {"a\xf4\x90\x80\x80", 1},                              // U+110000
      {"a\xf5\x80\x80\x80", 1},                              // no such lead byte
      {"a\xff", 1},
      {"a\x80", 1},  // a lone continuation byte
      {"a\xc2", 1},  // cut off at the end
      {"a\xe2\x82", 1},
      {"a\xf0\x9f\x98", 1},
      {"a\xc2z", 1},  // not a continuation byte
      {"a\xe2\x82z", 1},
      {"a\xf0\x9f\x98z", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(valid_prefix_length(c.text), c.valid);
    EXPECT_EQ(is_valid(c.text), c.valid == c.text.size());
  }
}

TEST(Utf8Test, CharacterLengthLooksAtOneCharacterOnly) {
  const std::string_view text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80";
  EXPECT_EQ(character_length(text, 0), 1u);
  EXPECT_EQ(character_length(text, 1), 2u);
  EXPECT_EQ(character_length(text, 3), 3u);
  EXPECT_EQ(character_length(text, 6), 4u);
  EXPECT_EQ(character_length(text, 10), 0u);
  EXPECT_EQ(character_length(text, 2), 0u);
}

TEST(Utf8Test, AppendWritesTheShortestForm) {
  struct Case {
    char32_t code_point;
    std::string bytes;
  };
  const Case cases[] = {
      {0x00, "\0"s},
      {0x7f, "\x7f"},
      {0x80, "\xc2\x80"},
      {0xe9, "\xc3\xa9"},
      {0x7ff, "\xdf\xbf"},
      {0x800, "\xe0\xa0\x80"},
      {0x20ac, "\xe2\x82\xac"},
      {0xffff, "\xef\xbf\xbf"},
      {0x10000, "\xf0\x90\x80\x80"},
      {0x1f600, "\xf0\x9f\x98\x80"},
      {0x10ffff, "\xf4\x8f\xbf\xbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code_point));
    std::string out = "x";
    append(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes);
    EXPECT_TRUE(is_valid(out));
  }
}

}  // namespace
}  // namespace zq_utf8
