// The reader's messages and positions for whole documents, read the way a
// one-member request record is read: {"invocation": <any value>}.

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_json {
namespace {

constexpr Field kTopFields[] = {{"invocation"}};
// The name is quoted in the messages after "expected", and the number of fields gives the "with 1
// element" of the array form, so changing either changes the expected texts below.
constexpr RecordSpec kTop{"struct InvokeParameters", kTopFields};

// Only the member's value is read here; read_record itself reports a missing or repeated member, a
// wrong kind of document and bad syntax around the members. The index passed to the callback is
// ignored because there is just one field. On success the callback has run, since a document
// without the member fails, so `invocation` is set when it is returned.
std::expected<Value, Error> read_top(Reader& reader) {
  Value invocation;
  auto done = read_record(reader, kTop, [&](std::size_t, Reader& r) -> Status {
    auto value = r.read_value(DuplicateKeys::kKeep);
    if (!value) return std::unexpected(std::move(value.error()));
    invocation = std::move(*value);
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return invocation;
}

// Gives "ok" or the message with its position. from_text also refuses anything but whitespace
// after the document, which is where the "trailing characters" rows come from.
std::string outcome(std::string_view text) {
  auto result = from_text(text, read_top);
  return result ? "ok" : std::string(result.error().to_string().view());
}

// A depth of 2 gives "[[]]": the innermost array is empty, so the depth is exactly the number of
// open brackets.
std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

struct MessageCase {
  std::string text;
  std::string expected;
};

TEST(JsonReaderMessagesTest, DocumentsGiveTheReadersMessageAndPosition) {
  const MessageCase cases[] = {
      // Empty input and the top record's own failures.
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"null", "invalid type: null, expected struct InvokeParameters at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct InvokeParameters at line 1 column 4"},
      {" false ",
       "invalid type: boolean `false`, expected struct InvokeParameters at line 1 column 6"},
      {"-12", "invalid type: integer `-12`, expected struct InvokeParameters at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct InvokeParameters at line 1 column 1"},
      {"1.5",
       "invalid type: floating point `1.5`, expected struct InvokeParameters at line 1 column 3"},
      {R"("a\"b\n")",
       R"(invalid type: string "a\"b\n", expected struct InvokeParameters at line 1 column 8)"},
      {"{}", "missing field `invocation` at line 1 column 2"},
      {"{ \"other\": [1, {\"x\": null}] }", "missing field `invocation` at line 1 column 29"},
      {"[]",
       "invalid length 0, expected struct InvokeParameters with 1 element at line 1 column 2"},
      {"[1, 2]", "trailing characters at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"invocation":1,"invocation":2})", "duplicate field `invocation` at line 1 column 28"},
      {R"({"invocation":1,"invocation" :2})", "duplicate field `invocation` at line 1 column 29"},
      {R"({"invocation":1} x)", "trailing characters at line 1 column 18"},
      {R"({"invocation":1}})", "trailing characters at line 1 column 17"},
      // Syntax inside the value.
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"invocation":[1,]})", "trailing comma at line 1 column 18"},
      {R"({"invocation":tru})", "expected ident at line 1 column 18"},
      {R"({"invocation":nul)", "EOF while parsing a value at line 1 column 17"},
      {R"({"invocation":"abc)", "EOF while parsing a string at line 1 column 18"},
      {R"({"invocation":[1)", "EOF while parsing a list at line 1 column 16"},
      {R"({"invocation":{"a":1)", "EOF while parsing an object at line 1 column 20"},
      {R"({"invocation")", "EOF while parsing an object at line 1 column 13"},
      {R"({"invocation":)", "EOF while parsing a value at line 1 column 14"},
      {R"({"invocation":-)", "EOF while parsing a value at line 1 column 15"},
      {R"({"invocation" 1})", "expected `:` at line 1 column 15"},
      {R"({"invocation":[1 2]})", "expected `,` or `]` at line 1 column 18"},
      {R"({"invocation":{"a":1 "b":2}})", "expected `,` or `}` at line 1 column 22"},
      {R"({"invocation":{1:2}})", "key must be a string at line 1 column 16"},
      {R"({"invocation":{"a":1,2:3}})", "key must be a string at line 1 column 22"},
      {R"({"invocation":x})", "expected value at line 1 column 15"},
      {R"({"invocation":[,1]})", "expected value at line 1 column 16"},
      {R"({"invocation":"\q"})", "invalid escape at line 1 column 17"},
      {R"({"invocation":"\u12"})", "invalid escape at line 1 column 20"},
      {R"({"invocation":"\u12)", "EOF while parsing a string at line 1 column 19"},
      {R"({"invocation":01})", "invalid number at line 1 column 16"},
      {R"({"invocation":-a})", "invalid number at line 1 column 16"},
      {R"({"invocation":1.})", "invalid number at line 1 column 17"},
      {R"({"invocation":1.)", "EOF while parsing a value at line 1 column 16"},
      {R"({"invocation":1e})", "invalid number at line 1 column 17"},
      {R"({"invocation":1e+)", "EOF while parsing a value at line 1 column 17"},
      {R"({"invocation":1e999})", "number out of range at line 1 column 19"},
      {R"({"invocation":-1e999})", "number out of range at line 1 column 20"},
      {R"({"invocation":)" + std::string(400, '9') + "}",
       "number out of range at line 1 column 414"},
      // Surrogates in \u escapes.
      {R"({"invocation":"\ud800"})", "unexpected end of hex escape at line 1 column 22"},
      {R"({"invocation":"\ud800\n"})", "unexpected end of hex escape at line 1 column 23"},
      {R"({"invocation":"\ud800)", "EOF while parsing a string at line 1 column 21"},
      {R"({"invocation":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"invocation":"\ud800\u0041"})",
       "lone leading surrogate in hex escape at line 1 column 27"},
      // Control characters and bytes that are not UTF-8.
      {"{\"invocation\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
      {"{\"invocation\":\"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"invocation\":\"\xff\"}", "invalid unicode code point at line 1 column 16"},
      {"{\"invocation\":\"\xc3\"}", "invalid unicode code point at line 1 column 16"},
      {"{\"invocation\":\"\xed\xa0\x80\"}", "invalid unicode code point at line 1 column 16"},
      {"{\"invocation\":\"\xc0\xaf\"}", "invalid unicode code point at line 1 column 16"},
      {"{\"invocation\":\"ab\xe2\x82", "invalid unicode code point at line 1 column 18"},
      {"{\"x\":\"\xf4\x90\x80\x80\",\"invocation\":1}",
       "invalid unicode code point at line 1 column 7"},
      {"{\"invocation\":1}\xff", "trailing characters at line 1 column 17"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      // Lines and columns.
      {"{\n  \"invocation\":\n x}", "expected value at line 3 column 2"},
      {"{\r\n\"invocation\": 1,\r\n}", "trailing comma at line 3 column 1"},
      // Nesting: the top record is the first of at most 127 levels.
      {R"({"invocation":)" + nested_arrays(126) + "}", "ok"},
      {R"({"invocation":)" + nested_arrays(127) + "}",
       "recursion limit exceeded at line 1 column 141"},
      {R"({"invocation":)" + std::string(300, '['),
       "recursion limit exceeded at line 1 column 141"},
  };
  for (const MessageCase& c : cases) {
    // The input is printed because the two compared strings do not show which row failed; EXPECT
    // rather than ASSERT lets the remaining rows run.
    EXPECT_EQ(outcome(c.text), c.expected) << "input: " << c.text;
  }
}

TEST(JsonReaderMessagesTest, SkippedMembersAreCheckedForSyntaxOnly) {
  // The "ok" rows need "invocation" after the skipped member, or they would fail as a missing
  // field. At 100000 levels, a skip that recursed once for each bracket would risk exhausting the
  // stack. Skipping also words some failures differently from reading: a trailing comma in an
  // array is "expected value" here but "trailing comma" in a value that is read, and a lone "-" at
  // the end is "invalid number" instead of an EOF message.
  const MessageCase cases[] = {
      // No nesting limit and no surrogate or range checks.
      {R"({"x":)" + nested_arrays(100000) + R"(,"invocation":1})", "ok"},
      {R"({"x":"\udc00\ud800","y":1e999,"invocation":1})", "ok"},
      {R"({"x":{"a":[true,false,null,-0.5e-3,"s\"\\\/\b\f\n\r\t\u00e9"]},"invocation":1})", "ok"},
      // Their syntax is still checked.
      {R"({"x":[1,],"invocation":1})", "expected value at line 1 column 9"},
      {R"({"x":{"a":1,},"invocation":1})", "key must be a string at line 1 column 13"},
      {R"({"x":[1 2],"invocation":1})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"a" 1},"invocation":1})", "expected `:` at line 1 column 11"},
      {R"({"x":"\x","invocation":1})", "invalid escape at line 1 column 8"},
      {R"({"x":01,"invocation":1})", "invalid number at line 1 column 7"},
      {R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":tx})", "expected ident at line 1 column 7"},
      {"{\"x\":\"\xff\",\"invocation\":1}", "invalid unicode code point at line 1 column 7"},
  };
  for (const MessageCase& c : cases) {
    EXPECT_EQ(outcome(c.text), c.expected) << "input: " << c.text;
  }
}

// A string read in place (decoded within the text by the caller) is
// stepped over: the reader goes on after it with the positions it would
// have given, though the text before has changed. One that the caller
// declines, having changed only the text before it, is read as usual with
// the same positions.
TEST(JsonReaderMessagesTest, PositionsAfterAStringReadInPlaceAreUnchanged) {
  const std::string original = "{\n \"a\": \"0123456789\" ,\n \"b\": 1, \"c\" x}";
  enum class Mode { kScanned, kInPlace, kDeclined };
  for (Mode mode : {Mode::kScanned, Mode::kInPlace, Mode::kDeclined}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // A fresh copy for each mode, since the callback overwrites it. The bytes change but the size
    // does not, so the buffer stays where it is while the reader works on it.
    std::string text = original;
    TextReader reader(text);
    std::string found;
    auto read = read_map(reader, [&](std::string_view key, Reader& r) -> Status {
      // The key is copied at once, since the bytes it was read from may be overwritten below.
      found += key;
      if (key != "a" || mode == Mode::kScanned) return r.skip_value();
      // Called on the TextReader and not on `r`, because the Reader interface has no such call.
      // The callback gets the index just after the opening quote and answers with the index just
      // after the closing one, or nothing to decline.
      auto in_place =
          reader.read_string_in_place([&](std::size_t start) -> std::optional<std::size_t> {
            EXPECT_EQ(text[start - 1], '"');
            // For this text `start` is 9. In place, the closing quote is at 19, so `end` is 20 and
            // the string itself is wiped; declined, `end` is 8, the opening quote, which must
            // survive because the string is still to be read. Searching for the next quote is
            // enough as the string holds no escapes.
            const std::size_t end = mode == Mode::kInPlace ? text.find('"', start) + 1 : start - 1;
            // Newlines are the harshest filler: a reader that counted lines again from the changed
            // text would report a line far beyond 3.
            std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
            if (mode == Mode::kDeclined) return std::nullopt;
            return end;
          });
      if (!in_place) return std::unexpected(in_place.error());
      EXPECT_EQ(*in_place, mode == Mode::kInPlace);
      // A string taken in place is already consumed, so skipping again would go wrong on the
      // comma; a declined one is still the next value and must be skipped here.
      return *in_place ? Status{} : r.skip_value();
    });
    ASSERT_FALSE(read);
    // read_map is called directly, without from_text, so locate supplies the position if the error
    // has none yet.
    EXPECT_EQ(reader.locate(read.error()).to_string().view(), "expected `:` at line 3 column 14");
    // "c" is included because a key is handed over before its colon is checked; the colon is
    // missed only when the callback skips the value.
    EXPECT_EQ(found, "abc");
  }
}

TEST(JsonReaderMessagesTest, ErrorsTellTheirCategory) {
  // Takes error() without checking for success, which is undefined on an expected that holds a
  // value, so pass only texts that fail.
  const auto category_of = [](std::string_view text) {
    return from_text(text, read_top).error().category();
  };
  // Data errors are well-formed JSON that does not fit the record, EOF errors are texts that stop
  // too soon, and syntax errors are texts that no continuation could repair.
  EXPECT_EQ(category_of("{}"), Category::kData);
  EXPECT_EQ(category_of("null"), Category::kData);
  EXPECT_EQ(category_of(R"({"invocation":1,"invocation":1})"), Category::kData);
  EXPECT_EQ(category_of("{\"invocation\""), Category::kEof);
  EXPECT_EQ(category_of(""), Category::kEof);
  EXPECT_EQ(category_of("{\"invocation\":1} x"), Category::kSyntax);
  EXPECT_EQ(category_of("{\"invocation\":01}"), Category::kSyntax);
}

TEST(JsonReaderMessagesTest, DiagnosticQuotesTheMessage) {
  auto error = from_text("{}", read_top).error();
  EXPECT_EQ(error.diagnostic().view(),
            R"(Error("missing field `invocation`", line: 1, column: 2))");
  EXPECT_EQ(Error::custom("a \"b\"\n").diagnostic().view(),
            R"(Error("a \"b\"\n", line: 0, column: 0))");
  EXPECT_EQ(Error::custom("x").to_string().view(), "x");
}

TEST(JsonReaderMessagesTest, ReadsTheDocumentWhenWellFormed) {
  // The outer array is the record in its array form, its one element standing for the first field.
  // The result is therefore the object inside, without the brackets, and written back without the
  // spaces.
  auto value = from_text(" [ {\"k\" : [1, \"two\"]} ] \n", read_top);
  ASSERT_TRUE(value.has_value()) << value.error().to_string().view();
  EXPECT_EQ(to_string(*value), R"({"k":[1,"two"]})");
}

}  // namespace
}  // namespace zq_json
