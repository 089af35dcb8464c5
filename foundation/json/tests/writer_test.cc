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

}  // namespace
}  // namespace zq_json
