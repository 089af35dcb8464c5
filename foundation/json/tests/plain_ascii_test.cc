// Strings are scanned a word at a time; every byte that ends a plain run
// must be found wherever it stands within or across those words.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/text_reader.h"
#include "foundation/json/writer.h"

namespace zq_json {
namespace {

// `inner` between runs of plain ASCII, at every offset up to a few words.
template <typename Check>
void at_every_offset(std::string_view inner, Check check) {
  for (std::size_t before = 0; before <= 40; ++before) {
    const std::string text = std::string(before, 'a') + std::string(inner) + std::string(37, 'b');
    SCOPED_TRACE(before);
    check(text, before);
  }
}

TEST(PlainAsciiScanTest, WrittenStringsReadBackAtEveryOffset) {
  const std::string specials[] = {
      "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", ""};
  for (const std::string& special : specials) {
    at_every_offset(special, [](const std::string& text, std::size_t) {
      std::string json;
      write_string(json, text);
      TextReader reader(json);
      auto read = reader.read_string("a string");
      ASSERT_TRUE(read) << read.error().to_string().view();
      EXPECT_EQ(read->text, text);
      EXPECT_TRUE(reader.finish());
    });
  }
}

TEST(PlainAsciiScanTest, BadBytesAreFoundAtEveryOffset) {
  const std::pair<std::string, std::string> cases[] = {
      {"\x01", "control character (\\u0000-\\u001F) found while parsing a string"},
      {"\xff", "invalid unicode code point"},
      {"\xc3(", "invalid unicode code point"},
  };
  for (const auto& [bad, message] : cases) {
    at_every_offset(bad, [&](const std::string& text, std::size_t) {
      const std::string json = "\"" + text + "\"";
      TextReader reader(json);
      auto read = reader.read_string("a string");
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), message);
    });
  }
}

}  // namespace
}  // namespace zq_json
