#include "foundation/json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_json {
namespace {

std::string written_string(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

std::string written_double(double value) {
  std::string out;
  write_f64(out, value);
  return out;
}

TEST(JsonWriterTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", R"("abc")"},
      {"", R"("")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"/", R"("/")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x0b\x0e\x1b\x1f", R"("\u0001\u000b\u000e\u001b\u001f")"},
      {" ~\x7f", "\" ~\x7f\""},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"say \"hi\"\n", R"("say \"hi\"\n")"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(written_string(text), expected);
}

// Byte by byte, the escaping the writer promises.
std::string escaped_by_bytes(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const char* named = byte == '"'    ? "\\\""
                        : byte == '\\' ? "\\\\"
                        : byte == '\b' ? "\\b"
                        : byte == '\t' ? "\\t"
                        : byte == '\n' ? "\\n"
                        : byte == '\f' ? "\\f"
                        : byte == '\r' ? "\\r"
                                       : nullptr;
    if (named != nullptr) {
      out += named;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += "0123456789abcdef"[byte >> 4];
      out += "0123456789abcdef"[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Strings are scanned in blocks: a byte to escape (or one next to it that is
// not, such as 0x20, 0x7f or a byte with its top bit set) is found at every
// offset of texts of every length around the block sizes, alone and next
// to a second one.
TEST(JsonWriterTest, EscapesAtEveryOffsetOfBlockSizedTexts) {
  const char bytes[] = {'"', '\\', '\n',   '\0',   '\x01', '\x1f',
                        ' ', '!',  '\x7f', '\x80', '\xff', '#'};
  for (std::size_t size = 1; size <= 50; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      for (const char byte : bytes) {
        std::string text(size, 'a');
        text[at] = byte;
        ASSERT_EQ(written_string(text), escaped_by_bytes(text)) << size << " " << at;
        text[size - 1 - at] = '"';
        ASSERT_EQ(written_string(text), escaped_by_bytes(text)) << size << " " << at;
      }
    }
  }
}

TEST(JsonWriterTest, DoublesTakeTheirShortestRoundTripForm) {
  const std::pair<double, std::string> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {static_cast<double>(12.3f), "12.300000190734863"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {123456789.125, "123456789.125"},
      {0.001234, "0.001234"},
      {1e-5, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(written_double(value), expected) << value;
}

TEST(JsonWriterTest, WrittenDoublesReadBackExactly) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = written_double(value);
    auto back = parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_TRUE(back->is_f64()) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*back->as_f64()), std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

TEST(JsonWriterTest, WritesCompactDocumentsInOrder) {
  std::string out;
  Writer writer(out);
  writer.begin_object();
  writer.key("id");
  writer.string("a\"b");
  writer.key("list");
  writer.begin_array();
  writer.u64(UINT64_MAX);
  writer.i64(INT64_MIN);
  writer.f64(0.5);
  writer.null();
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.end_array();
  writer.end_array();
  writer.key("ok");
  writer.boolean(true);
  writer.end_object();
  EXPECT_EQ(
      out,
      R"({"id":"a\"b","list":[18446744073709551615,-9223372036854775808,0.5,null,{},[]],"ok":true})");
  Object object;
  object.set("z", 1);
  object.set("a", Array{Value("x"), Value()});
  EXPECT_EQ(to_string(Value(std::move(object))), R"({"z":1,"a":["x",null]})");
}

TEST(JsonWriterTest, MisplacedKeysAndUnbalancedEndsAreBrokenInvariants) {
  std::string out;
  Writer writer(out);
  EXPECT_THROW(writer.key("k"), zq_unreachable::InternalError);
  EXPECT_THROW(writer.end_object(), zq_unreachable::InternalError);
  EXPECT_THROW(writer.end_array(), zq_unreachable::InternalError);
  writer.begin_object();
  writer.key("k");
  EXPECT_THROW(writer.key("again"), zq_unreachable::InternalError);
}

// A key that is a text literal is written as it is, exactly as the same key
// given as a text, which is escaped.
TEST(JsonWriterTest, LiteralKeysAreWrittenLikeEscapedOnes) {
  std::string literal;
  Writer writer(literal);
  writer.begin_object();
  writer.key("a");
  writer.null();
  writer.key("autofillBehavior");
  writer.begin_array();
  writer.begin_object();
  writer.key("");
  writer.u64(1);
  writer.key("\xc3\xa9 /~\x7f");
  writer.u64(2);
  writer.end_object();
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(literal, "{\"a\":null,\"autofillBehavior\":[{\"\":1,\"\xc3\xa9 /~\x7f\":2}]}");

  std::string escaped;
  Writer texts(escaped);
  texts.begin_object();
  texts.key(std::string("a"));
  texts.null();
  texts.key(std::string_view("autofillBehavior"));
  texts.begin_array();
  texts.begin_object();
  texts.key(std::string());
  texts.u64(1);
  const char* const accented = "\xc3\xa9 /~\x7f";
  texts.key(accented);
  texts.u64(2);
  texts.end_object();
  texts.end_array();
  texts.end_object();
  EXPECT_EQ(escaped, literal);
}

// Commas are placed right at every depth, also far beyond the containers
// whose state the writer keeps in one word: each container holds an element
// before its inner one and one after it.
TEST(JsonWriterTest, PlacesCommasInDeeplyNestedContainers) {
  constexpr int kDepth = 200;
  std::string out;
  Writer writer(out);
  std::string expected;
  for (int level = 0; level < kDepth; ++level) {
    if (level % 3 == 2) {
      writer.begin_object();
      writer.key("n");
      writer.i64(level);
      writer.key("in");
      expected += "{\"n\":" + std::to_string(level) + ",\"in\":";
    } else {
      writer.begin_array();
      writer.i64(level);
      expected += "[" + std::to_string(level) + ",";
    }
  }
  writer.begin_array();
  writer.end_array();
  expected += "[]";
  for (int level = kDepth - 1; level >= 0; --level) {
    if (level % 3 == 2) {
      writer.key("after");
      writer.boolean(false);
      writer.end_object();
      expected += ",\"after\":false}";
    } else {
      writer.i64(-level);
      writer.end_array();
      expected += "," + std::to_string(-level) + "]";
    }
  }
  EXPECT_EQ(out, expected);
  EXPECT_THROW(writer.end_array(), zq_unreachable::InternalError);
}

// The same document, long enough to make its text grow many times, comes
// out alike in a plain text (which the writer grows itself, wiping as it
// goes) and in a wiping text.
TEST(JsonWriterTest, WritesAlikeIntoPlainAndWipingText) {
  auto write = [](Writer writer) {
    writer.begin_array();
    for (int i = 0; i < 200; ++i) {
      writer.begin_object();
      writer.key("n");
      writer.i64(-i);
      writer.key("secret \"" + std::to_string(i) + "\"");
      writer.string(std::string(static_cast<std::size_t>(i), 'x') + "\n");
      writer.key("f");
      writer.f64(i / 8.0);
      writer.end_object();
    }
    writer.end_array();
  };
  std::string plain(3, 'p');
  write(Writer(plain));
  zq_opaque_types::OpaqueString wiping("p");
  write(Writer(wiping));
  EXPECT_EQ(plain.substr(2), wiping.view());
  EXPECT_GT(plain.size(), 20000u);
  EXPECT_TRUE(parse(std::string_view(plain).substr(3)).has_value());
}

// A wiping text that grows from a small buffer to mapped blocks (see
// zq_opaque_types::mapped_block) as a long document is written keeps every
// byte: the pieces that are appended together land across each regrowth.
TEST(JsonWriterTest, WipingTextGrowsAcrossTheMappedBlockSize) {
  auto write = [](Writer writer) {
    writer.begin_array();
    for (int i = 0; i < 5000; ++i) {
      std::string title(static_cast<std::size_t>(i % 300), 't');
      title += i % 7 == 0 ? "\"q\"" : "";
      writer.begin_object();
      writer.key("title");
      writer.string(title);
      writer.key("n");
      writer.i64(i);
      writer.end_object();
    }
    writer.end_array();
  };
  std::string plain;
  write(Writer(plain));
  zq_opaque_types::OpaqueString wiping;
  wiping.reserve(128);
  write(Writer(wiping));
  ASSERT_GT(wiping.size(), 2 * zq_opaque_types::mapped_block::kMinimumSize);
  EXPECT_EQ(wiping.view(), plain);
}

}  // namespace
}  // namespace zq_json
