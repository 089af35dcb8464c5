/*
 * Exercises the typed readers: records, name lists, strings, integers, maps and plain values. A
 * reader function takes a Reader and returns the value or an Error, and from_text and from_value
 * run the same function over JSON text or over a parsed tree. For records, read_record matches
 * keys or array places to a field table and calls back with the field's index, so table order and
 * switch order must agree. Expected messages are compared whole, and those from text end in the
 * line and column where reading stopped. A changed wording or position therefore fails here even
 * when the verdict is the same.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_json {
namespace {

// The order matters: read_unit_enum returns an index into this list, so "oct" is 1, and
// describe_sample turns the index back into the name.
constexpr std::string_view kKinds[] = {"RSA", "oct", "EC"};

// An empty `count` stands for both an absent and a null field. The 0 in `kind` would print as
// "RSA", but it doesn't show in a successful read, because the field is required.
struct Sample {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<std::string> tags;
  std::size_t kind = 0;
};

// An entry's place is the index that the switch in read_sample receives, the order of the array
// form, and the order in which missing fields are looked for. Moving an entry means renumbering
// the switch and changing the expected messages.
constexpr Field kSampleFields[] = {
    {"name"}, {"count", Presence::kOptional}, {"tags", Presence::kDefaulted}, {"kind"}};
constexpr RecordSpec kSample{"struct Sample", kSampleFields};

// Fills a local Sample through the callback and hands it out after the whole record has been
// accepted, so a failure part way returns the error and no half-filled record.
std::expected<Sample, Error> read_sample(Reader& reader) {
  Sample sample;
  // Unknown keys are skipped and repeated ones refused inside read_record, so the callback needs
  // no case for either.
  auto done = read_record(reader, kSample, [&](std::size_t field, Reader& r) -> Status {
    switch (field) {
      case 0:
        return read_string_into(r, sample.name);
      case 1:
        // A null leaves `count` empty, which describe_sample prints as "-".
        return read_optional_into(r, sample.count, read_u32);
      case 2: {
        auto tags = read_vector(r, read_string);
        if (!tags) return std::unexpected(std::move(tags.error()));
        sample.tags = std::move(*tags);
        return {};
      }
      // Index 3, the last entry of the table, lands here. A fifth field would also be read as a
      // kind unless it got a case of its own.
      default: {
        auto kind = read_unit_enum(r, kKinds);
        if (!kind) return std::unexpected(std::move(kind.error()));
        sample.kind = *kind;
        return {};
      }
    }
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return sample;
}

// Puts the result or the error message into one string, so that a case needs one comparison. Name
// "a", count 3, tags x and y, kind 1 give "a|3|x|y|oct"; without count and tags, "b|-|EC" has no
// gap where the tags would be.
std::string describe_sample(const std::expected<Sample, Error>& sample) {
  if (!sample) return std::string(sample.error().to_string().view());
  std::string text = sample->name + "|" + (sample->count ? std::to_string(*sample->count) : "-");
  for (const std::string& tag : sample->tags) text += "|" + tag;
  return text + "|" + std::string(kKinds[sample->kind]);
}

// From text, and from the same text read into a value tree first (duplicate
// keys kept), which gives the same results without positions.
std::string from_text_outcome(std::string_view text) {
  return describe_sample(from_text(text, read_sample));
}

std::string from_value_outcome(std::string_view text) {
  // Keeping duplicates is needed here: with replacement the second "count" would overwrite the
  // first in the tree, and read_record could not report the duplicate.
  auto tree = parse(text, DuplicateKeys::kKeep);
  // The prefix tells a text that failed to parse from a tree that read_sample refused. The
  // trailing comma case ends here, with a position, since the error comes from the text.
  if (!tree) return "unparsable: " + std::string(tree.error().to_string().view());
  return describe_sample(from_value(*tree, read_sample));
}

// The two outcomes are stated separately because they differ in more than the position. For an
// empty object as kind, the text reader says "expected value", while the tree reader asks for a
// map with a single key.
struct RecordCase {
  std::string text;
  std::string from_text;
  std::string from_value;
};

TEST(JsonRecordTest, ReadsObjectAndArrayFormsWithTheRecordRules) {
  // Columns count characters from 1 and name the last one consumed: in the duplicate case, column
  // 32 is the closing quote of the second "count". A missing field is noticed at the closing
  // brace, so `{"count":1}` gives column 11. In the array form, the invalid length is the index of
  // the first field that can't be filled. `["a",1]` gives 3, because tags may be defaulted but
  // kind may not, and `["a"]` gives 1, because an optional count still needs its place, if just a
  // null.
  const RecordCase cases[] = {
      {R"({"name":"a","count":3,"tags":["x","y"],"kind":"oct"})", "a|3|x|y|oct", "a|3|x|y|oct"},
      // Order, unknown keys, absent and null optionals, enumeration as object.
      {R"({"kind":{"EC":null},"extra":{"deep":[1,{"x":2}]},"name":"b"})", "b|-|EC", "b|-|EC"},
      {R"({"name":"c","count":null,"kind":"RSA"})", "c|-|RSA", "c|-|RSA"},
      {R"({"Name":"c","name":"d","kind":"RSA"})", "d|-|RSA", "d|-|RSA"},
      // Duplicates fail, also after a null.
      {R"({"name":"a","count":null,"count":1,"kind":"oct"})",
       "duplicate field `count` at line 1 column 32", "duplicate field `count`"},
      // The first missing required field in declared order.
      {R"({"count":1})", "missing field `name` at line 1 column 11", "missing field `name`"},
      {R"({"name":"a"})", "missing field `kind` at line 1 column 12", "missing field `kind`"},
      // Field values of the wrong type or range.
      {R"({"name":5,"kind":"oct"})",
       "invalid type: integer `5`, expected a string at line 1 column 9",
       "invalid type: integer `5`, expected a string"},
      {R"({"name":"a","count":-1,"kind":"oct"})",
       "invalid value: integer `-1`, expected u32 at line 1 column 22",
       "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","count":4294967296,"kind":"oct"})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 30",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","count":4294967295,"kind":"oct"})", "a|4294967295|oct", "a|4294967295|oct"},
      {R"({"name":"a","count":1.0,"kind":"oct"})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 23",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"name":"a","count":"1","kind":"oct"})",
       R"(invalid type: string "1", expected u32 at line 1 column 23)",
       R"(invalid type: string "1", expected u32)"},
      {R"({"name":"a","tags":{},"kind":"oct"})",
       "invalid type: map, expected a sequence at line 1 column 19",
       "invalid type: map, expected a sequence"},
      {R"({"name":"a","tags":["x",null],"kind":"oct"})",
       "invalid type: null, expected a string at line 1 column 28",
       "invalid type: null, expected a string"},
      // Enumerations.
      {R"({"name":"a","kind":"OCT"})",
       "unknown variant `OCT`, expected one of `RSA`, `oct`, `EC` at line 1 column 24",
       "unknown variant `OCT`, expected one of `RSA`, `oct`, `EC`"},
      {R"({"name":"a","kind":{"Oct":null}})",
       "unknown variant `Oct`, expected one of `RSA`, `oct`, `EC` at line 1 column 25",
       "unknown variant `Oct`, expected one of `RSA`, `oct`, `EC`"},
      {R"({"name":"a","kind":{"oct":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 27",
       "invalid type: integer `1`, expected unit"},
      {R"({"name":"a","kind":{"oct":null,"EC":null}})", "expected value at line 1 column 30",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","kind":{}})", "expected value at line 1 column 21",
       "invalid value: map, expected map with a single key"},
      {R"({"name":"a","kind":1})", "expected value at line 1 column 20",
       "invalid type: integer `1`, expected string or map"},
      // The record as something else.
      {R"("x")", R"(invalid type: string "x", expected struct Sample at line 1 column 3)",
       R"(invalid type: string "x", expected struct Sample)"},
      // Array form: declared order; defaulted fields may be cut off the end,
      // others may not; values beyond the last field fail.
      {R"(["a",1,["t"],"EC"])", "a|1|t|EC", "a|1|t|EC"},
      {R"(["a",null,[],{"RSA":null}])", "a|-|RSA", "a|-|RSA"},
      {R"(["a",1])", "invalid length 3, expected struct Sample with 4 elements at line 1 column 7",
       "invalid length 3, expected struct Sample with 4 elements"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 4 elements at line 1 column 5",
       "invalid length 1, expected struct Sample with 4 elements"},
      {R"(["a",1,[],"EC",2])", "trailing characters at line 1 column 16",
       "invalid length 5, expected 4 elements in sequence"},
      {R"(["a",1,[],"EC" , ])", "trailing comma at line 1 column 18",
       "unparsable: trailing comma at line 1 column 18"},
  };
  // Both paths run for each case, and the input is added to a failure, since the expected strings
  // alone don't identify the case.
  for (const RecordCase& c : cases) {
    EXPECT_EQ(from_text_outcome(c.text), c.from_text) << "input: " << c.text;
    EXPECT_EQ(from_value_outcome(c.text), c.from_value) << "input: " << c.text;
  }
}

TEST(JsonRecordTest, FieldErrorsWithoutPositionGetTheRecordsPosition) {
  // A field reader's own error is placed after the record's closing brace
  // when that follows, else where the reader stands.
  static constexpr Field kFields[] = {{"k"}, {"z", Presence::kOptional}};
  // The second field is optional, so a record may end after "k" or go on. That decides where an
  // error raised for "k" gets its position.
  static constexpr RecordSpec kSpec{"struct Key", kFields};
  const auto read_key = [&](Reader& reader) -> std::expected<int, Error> {
    auto done = read_record(reader, kSpec, [](std::size_t field, Reader& r) -> Status {
      auto text = read_string(r);
      if (!text) return std::unexpected(std::move(text.error()));
      // Refuses the first field alone, so "a" in "z" passes. The custom error carries no position,
      // and the one expected below is added on the way out through read_record and from_text.
      if (field == 0 && *text != "ok")
        return std::unexpected(Error::custom("not a base64url string"));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return 1;
  };
  // The closing brace follows the value at once, so it is consumed and counted: the text has nine
  // characters.
  EXPECT_EQ(from_text(R"({"k":"!"})", read_key).error().to_string().view(),
            "not a base64url string at line 1 column 9");
  // A comma follows instead of a brace, so the position is column 9, the space before that comma.
  EXPECT_EQ(from_text(R"({"k":"!" , "z":"a"})", read_key).error().to_string().view(),
            "not a base64url string at line 1 column 9");
  // In the array form the comma has been passed: it is column 7, and column 8 is the space after
  // it.
  EXPECT_EQ(from_text(R"([ "!" , "a"])", read_key).error().to_string().view(),
            "not a base64url string at line 1 column 8");
  EXPECT_EQ(from_text(R"({"k":"ok"})", read_key).value(), 1);
}

// A borrowed string has to stand in the source exactly as its text reads. An escape breaks that,
// since the decoded text differs from the bytes in the input.
TEST(JsonRecordTest, BorrowedStringsRefuseEscapes) {
  EXPECT_EQ(from_text(R"("abc")", read_borrowed_str).value(), "abc");
  // The refusal comes after the whole string, at its tenth character, and the message shows the
  // decoded text "abc", not the escape.
  EXPECT_EQ(from_text(R"("a\u0062c")", read_borrowed_str).error().to_string().view(),
            R"(invalid type: string "abc", expected a borrowed string at line 1 column 10)");
  EXPECT_EQ(from_text(R"("a\"")", read_borrowed_str).error().message(),
            R"(invalid type: string "a\"", expected a borrowed string)");
  // A tree holds decoded text, so the value also has to remember that an escape was there. Without
  // that mark, from_value would accept "esc/aped" where from_text refuses the same string.
  auto tree = parse(R"(["plain","esc\/aped"])");
  ASSERT_TRUE(tree.has_value());
  EXPECT_FALSE((*tree->as_array())[0].string_had_escape());
  EXPECT_TRUE((*tree->as_array())[1].string_had_escape());
  EXPECT_EQ(from_value((*tree->as_array())[0], read_borrowed_str).value(), "plain");
  EXPECT_EQ(from_value((*tree->as_array())[1], read_borrowed_str).error().to_string().view(),
            R"(invalid type: string "esc/aped", expected a borrowed string)");
}

TEST(JsonRecordTest, SecretStringsReadIntoWipingText) {
  auto read_secret = [](Reader& reader) -> std::expected<zq_opaque_types::OpaqueString, Error> {
    zq_opaque_types::OpaqueString text;
    if (auto read = read_string_into(reader, text); !read) return std::unexpected(read.error());
    return text;
  };
  EXPECT_EQ(from_text(R"("A3-ABC\u0044")", read_secret).value().view(), "A3-ABCD");
  EXPECT_EQ(from_text("5", read_secret).error().message(),
            "invalid type: integer `5`, expected a string");
}

// A number that is an integer but too large for the target is an "invalid value". One with a
// fraction or exponent, a negative zero, or one beyond 64 bits has become floating point before
// the target is looked at, and is an "invalid type".
TEST(JsonRecordTest, IntegersReadExactlyWithinTheirRange) {
  EXPECT_EQ(from_text("18446744073709551615", read_u64).value(), UINT64_MAX);
  EXPECT_EQ(from_text("-9223372036854775808", read_i64).value(), INT64_MIN);
  EXPECT_EQ(from_text("9223372036854775807", read_i64).value(), INT64_MAX);
  // One above INT64_MAX still fits in 64 unsigned bits, so it is reported as an integer out of
  // range.
  EXPECT_EQ(from_text("9223372036854775808", read_i64).error().to_string().view(),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(from_text(" 7 ", read_u64).value(), 7u);
  EXPECT_EQ(from_text("-1", read_u64).error().to_string().view(),
            "invalid value: integer `-1`, expected u64 at line 1 column 2");
  // Integers have no negative zero, so "-0" is taken as a double to keep its sign, and an integer
  // reader then refuses it.
  EXPECT_EQ(from_text("-0", read_u64).error().message(),
            "invalid type: floating point `-0.0`, expected u64");
  EXPECT_EQ(from_text("1e2", read_u64).error().message(),
            "invalid type: floating point `100.0`, expected u64");
  // One above UINT64_MAX: no 64-bit integer holds it, so the message shows the double it turned
  // into.
  EXPECT_EQ(from_text("18446744073709551616", read_u64).error().message(),
            "invalid type: floating point `1.8446744073709552e19`, expected u64");
  EXPECT_EQ(from_text("\"0\"", read_u64).error().message(),
            "invalid type: string \"0\", expected u64");
  // The number itself reads well. The failure comes from from_text, which accepts nothing but
  // whitespace after the value.
  EXPECT_EQ(from_text("1 2", read_u64).error().to_string().view(),
            "trailing characters at line 1 column 3");
  EXPECT_EQ(from_text("255", read_u8).value(), 255);
  EXPECT_EQ(from_text("256", read_u8).error().message(),
            "invalid value: integer `256`, expected u8");
  EXPECT_EQ(from_text("-2147483649", read_i32).error().message(),
            "invalid value: integer `-2147483649`, expected i32");
  EXPECT_EQ(from_text("3", read_f64).value(), 3.0);
  // The text is the float 12.3f written out as a double, so narrowing it must give exactly that
  // float again.
  EXPECT_EQ(from_text("12.300000190734863", read_f32).value(), 12.3f);
  EXPECT_EQ(from_text("true", read_f64).error().message(),
            "invalid type: boolean `true`, expected f64");
}

TEST(JsonRecordTest, ValuesBeyondTheIntegerRangesBecomeDoubles) {
  auto big = parse("[18446744073709551616, -9223372036854775809, -0, 1e-400, 0.1]");
  ASSERT_TRUE(big.has_value());
  // A reference into `big`, which has to stay alive while the numbers are looked at.
  const Array& numbers = *big->as_array();
  // This is 2 to the power 64, which a double holds exactly, so comparing for equality is sound.
  EXPECT_EQ(numbers[0].as_f64(), 18446744073709551616.0);
  EXPECT_TRUE(numbers[1].is_f64());
  EXPECT_TRUE(numbers[2].is_f64());
  // The sign bit is tested because -0.0 == 0.0 holds, and a plain comparison would miss a lost
  // sign.
  EXPECT_TRUE(std::signbit(*numbers[2].as_f64()));
  // Too small for a double, so it becomes zero instead of an error.
  EXPECT_EQ(numbers[3].as_f64(), 0.0);
  EXPECT_EQ(numbers[4].as_f64(), 0.1);
}

TEST(JsonRecordTest, EnumerationFallbackTakesUnknownNames) {
  // The third argument is the index returned for a name that isn't in the list. Names are compared
  // by case, so "rsa" falls back to 2 while "RSA" is still 0.
  const auto read_kind = [](Reader& r) { return read_unit_enum(r, kKinds, 2); };
  EXPECT_EQ(from_text(R"("rsa")", read_kind).value(), 2u);
  EXPECT_EQ(from_text(R"({"x":null})", read_kind).value(), 2u);
  EXPECT_EQ(from_text(R"("RSA")", read_kind).value(), 0u);
  // The fallback covers the name alone: the value beside an unknown name must still be null.
  EXPECT_EQ(from_text(R"({"x":1})", read_kind).error().message(),
            "invalid type: integer `1`, expected unit");
}

// The wording depends on the number of names: one stands alone, two are joined by "or", none has
// its own sentence. Three, as in kKinds, are introduced with "one of".
TEST(JsonRecordTest, UnknownVariantListsTheNames) {
  constexpr std::string_view kOne[] = {"P-256"};
  constexpr std::string_view kTwo[] = {"group", "user"};
  EXPECT_EQ(Error::unknown_variant("P-384", kOne).message(),
            "unknown variant `P-384`, expected `P-256`");
  EXPECT_EQ(Error::unknown_variant("x", kTwo).message(),
            "unknown variant `x`, expected `group` or `user`");
  EXPECT_EQ(Error::unknown_variant("x", {}).message(),
            "unknown variant `x`, there are no variants");
}

TEST(JsonRecordTest, MapsAndValuesReadThroughEitherReader) {
  // Joins the pairs in the order met, so one string shows the order, the decoded keys and the
  // values. The key is copied into `seen` during the callback, and nothing holds on to the view
  // afterwards.
  const auto read_pairs = [](Reader& reader) -> std::expected<std::string, Error> {
    std::string seen;
    auto done = read_map(reader, [&](std::string_view key, Reader& r) -> Status {
      auto value = r.read_value(DuplicateKeys::kReplace);
      if (!value) return std::unexpected(std::move(value.error()));
      seen += std::string(key) + "=" + to_string(*value) + ";";
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return seen;
  };
  const std::string text = R"({"a\u0041":"x\ny","b":[1,{"c":null}]})";
  // The escape in the key is decoded, giving "aA", while the line break in the value is escaped
  // again by to_string. Text and tree must give the same string.
  EXPECT_EQ(from_text(text, read_pairs).value(), R"(aA="x\ny";b=[1,{"c":null}];)");
  EXPECT_EQ(from_value(parse(text).value(), read_pairs).value(), R"(aA="x\ny";b=[1,{"c":null}];)");
  EXPECT_EQ(from_text("[]", read_pairs).error().message(),
            "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace zq_json
