/*
 * Exercises the value tree itself: objects and their key order, numbers, strings, equality, and
 * the way from parse through the tree to to_string. Much of it concerns what a value keeps besides
 * its meaning, such as the spelling of a number or of a lone surrogate, which to_string writes
 * back but equality leaves aside. Objects are tested small and large, because large ones find
 * their keys through an index that must follow every move. Repeated keys are either replaced while
 * parsing or kept, and lookup, removal and equality each have a rule for the kept ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace zq_json {
namespace {

// Lists keys in stored order, repeated ones included. They are copied into strings, so the list
// doesn't change when the object does.
std::vector<std::string> keys_of(const Object& object) {
  std::vector<std::string> keys;
  for (const Member& member : object) keys.emplace_back(member.key);
  return keys;
}

// "k" followed by `i`: the keys of the generated objects.
std::string key(int i) {
  std::string text = "k";
  text += std::to_string(i);
  return text;
}

// Each value equals the number in its key, so after members have moved, a lookup of "k7" can be
// checked against 7.
Object object_with_keys(int count) {
  Object object;
  for (int i = 0; i < count; ++i) object.set(key(i), i);
  return object;
}

TEST(JsonValueTest, ObjectKeepsInsertionOrderAndSetsInPlace) {
  Object object;
  object.set("b", 1);
  object.set("a", 2);
  object.set("c", 3);
  // Setting a key that exists changes its value and leaves its place, so "a" stays second.
  object.set("a", "again");
  EXPECT_EQ(keys_of(object), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(*object.find("a")->as_string(), "again");
  EXPECT_EQ(object.find("z"), nullptr);
}

// With size 4, removing "k1" from k0 k1 k2 k3 gives k0 k3 k2: the last member fills the gap and
// the rest stay where they are. Code that relies on insertion order must not expect it to last
// after a removal.
TEST(JsonValueTest, RemovingAKeyMovesTheLastKeyIntoItsPlace) {
  // Small objects and objects large enough to keep an index behave alike.
  for (int size : {4, 40}) {
    Object object = object_with_keys(size);
    const std::string last = key(size - 1);
    EXPECT_EQ(object.remove("k1"), Value(1));
    std::vector<std::string> expected;
    for (int i = 0; i < size; ++i) expected.push_back(key(i));
    expected[1] = last;
    expected.pop_back();
    EXPECT_EQ(keys_of(object), expected) << size;
    // Compares addresses, so the lookup must lead to the moved member in its new place 1. An index
    // still holding the old place would fail here.
    EXPECT_EQ(object.find(last), &object.members()[1].value);
    EXPECT_EQ(object.remove("k1"), std::nullopt);
    // Removes the member that was just moved, so its value must have come along with the key.
    // Another member now takes place 1.
    EXPECT_EQ(object.remove(last), Value(size - 1));
    EXPECT_EQ(object.size(), static_cast<std::size_t>(size - 2));
    EXPECT_EQ(object.find("k1"), nullptr);
    object.set("k1", "back");
    // A key that was removed and set again counts as new and goes to the end, not to its former
    // place.
    EXPECT_EQ(object.members().back().key, "k1");
    // Covers the keys that were neither removed nor set again: k2 for size 4, k2 to k38 for size
    // 40. Some have moved by now, so each lookup also checks the places.
    for (int i = 2; i < size - 1; ++i) {
      EXPECT_EQ(object.find(key(i))->as_u64(), static_cast<std::uint64_t>(i));
    }
  }
}

TEST(JsonValueTest, LargeObjectsSurviveCopiesAndShrinking) {
  Object object = object_with_keys(20);
  Object copy = object;
  // Shrinks the copy from 20 members to k18 and k19. The original must still find k0, so members
  // and index can't be shared between the two.
  for (int i = 0; i < 18; ++i) copy.remove(key(i));
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy.find("k19")->as_u64(), 19u);
  EXPECT_EQ(object.find("k0")->as_u64(), 0u);
  // Assigns over an object that has already shrunk, so nothing of its two old members may be left.
  copy = object;
  EXPECT_EQ(copy, object);
}

TEST(JsonValueTest, DuplicateKeysAreReplacedOrKept) {
  const std::string text = R"({"a":1,"b":2,"a":3})";
  // By default a later value replaces the earlier one in the earlier one's place, so "a" is 3 and
  // still comes first.
  Value replaced = parse(text).value();
  EXPECT_EQ(to_string(replaced), R"({"a":3,"b":2})");
  Value kept = parse(text, DuplicateKeys::kKeep).value();
  EXPECT_EQ(to_string(kept), R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(kept.as_object()->find("a")->as_u64(), 1u);
  // Removes the first "a" alone. The last member, the second "a", moves into the gap, so the
  // object is now a:3, b:2 and a lookup finds 3.
  kept.as_object()->remove("a");
  EXPECT_EQ(to_string(kept), R"({"a":3,"b":2})");
  EXPECT_EQ(kept.as_object()->find("a")->as_u64(), 3u);
  // Many members and duplicates together.
  std::string big = "{";
  // The keys run from k0 to k19, then k0 to k9 again with the values 20 to 29. So k3 is met with 3
  // and then 23: replacing leaves 20 members and 23, keeping leaves 30 and finds the first, 3.
  for (int i = 0; i < 30; ++i)
    big += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  // Turns the comma after the last member into the closing brace.
  big.back() = '}';
  EXPECT_EQ(parse(big).value().as_object()->size(), 20u);
  EXPECT_EQ(parse(big).value().as_object()->find("k3")->as_u64(), 23u);
  EXPECT_EQ(parse(big, DuplicateKeys::kKeep).value().as_object()->size(), 30u);
  EXPECT_EQ(parse(big, DuplicateKeys::kKeep).value().as_object()->find("k3")->as_u64(), 3u);
}

TEST(JsonValueTest, NumbersKeepTheirKind) {
  // The sign of the value decides the kind, not the C++ type it came from: a signed 0 is held as
  // unsigned, and Value(1) equals Value(1u).
  EXPECT_TRUE(Value(5).is_u64());
  EXPECT_TRUE(Value(-5).is_i64());
  EXPECT_TRUE(Value(std::int64_t{0}).is_u64());
  EXPECT_TRUE(Value(5.0).is_f64());
  // An integer and a double are different values even when numerically equal, so 1 and 1.0 don't
  // match.
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_EQ(Value(1), Value(1u));
  Value max = parse("18446744073709551615").value();
  EXPECT_EQ(max.as_u64(), UINT64_MAX);
  // The value is beyond INT64_MAX, so the signed view is empty instead of wrapping round to -1.
  EXPECT_EQ(max.as_i64(), std::nullopt);
  Value min = parse("-9223372036854775808").value();
  EXPECT_EQ(min.as_i64(), INT64_MIN);
  EXPECT_EQ(parse("1.0").value(), Value(1.0));
}

TEST(JsonValueTest, NumbersAreWrittenAsTheyWereRead) {
  // Each stands alone and inside a document; the reader must still read it
  // as a number of the usual kind.
  const std::pair<std::string_view, Number> cases[] = {
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"-0", -0.0},
      {"-0.0", -0.0},
      {"1E+2", 100.0},
      {"1e2", 100.0},
      {"0.1", 0.1},
      {"1.0", 1.0},
      {"1.50", 1.5},
      {"1e-400", 0.0},
      {"-18446744073709551616", -1.8446744073709552e19},
      {"18446744073709551615", std::uint64_t{18446744073709551615u}},
      {"-9223372036854775808", std::int64_t{INT64_MIN}},
      {"7", std::uint64_t{7}},
  };
  for (const auto& [text, number] : cases) {
    const Value value = parse(text).value();
    EXPECT_EQ(value.as_number(), number) << text;
    // One side was read from text and the other built from the number, so the kept spelling must
    // not take part in equality.
    EXPECT_EQ(value, Value(number)) << text;
    EXPECT_EQ(to_string(value), text);
    // Puts the number into an array and into an object inside it: for 7 the document is
    // `{"n":[7,{"m":7}]}`. The spelling has to survive there too, with a comma or bracket right
    // behind it.
    const std::string document =
        "{\"n\":[" + std::string(text) + ",{\"m\":" + std::string(text) + "}]}";
    EXPECT_EQ(to_string(parse(document).value()), document);
  }
  // Beyond a double's range the reader still refuses the number.
  EXPECT_EQ(parse("1e400").error().to_string().view(), "number out of range at line 1 column 5");
}

TEST(JsonValueTest, NumbersSetByTheProgramAreWrittenInTheirShortestForm) {
  Value document = parse(R"({"a":1E+2,"b":-0,"c":1E+2})").value();
  Object& object = *document.as_object();
  // The double is the same, but setting it makes a new value without the spelling, so "1E+2"
  // becomes 100.0. The untouched "c" keeps its own.
  object.set("a", *object.find("a")->as_f64());  // the same value, set by the program
  object.set("b", 2);
  EXPECT_EQ(to_string(document), R"({"a":100.0,"b":2,"c":1E+2})");
  // Copies and moves keep the text.
  Value copy = *object.find("c");
  Value moved = std::move(copy);
  EXPECT_EQ(to_string(moved), "1E+2");
}

TEST(JsonValueTest, ObjectsCompareAsMaps) {
  EXPECT_EQ(parse(R"({"a":1,"b":[true]})").value(), parse(R"({"b":[true],"a":1})").value());
  EXPECT_NE(parse(R"({"a":1})").value(), parse(R"({"a":1,"b":2})").value());
  EXPECT_NE(parse("[1,2]").value(), parse("[2,1]").value());
}

// Equality must stay an equivalence when a kept document repeats a key:
// each key's run of values counts, in order, whatever the key order.
TEST(JsonValueTest, ObjectsWithRepeatedKeysCompareAsAnEquivalence) {
  // Parses with repeated keys kept; under the default they would be merged before equality saw
  // them.
  const auto kept = [](std::string_view text) { return parse(text, DuplicateKeys::kKeep).value(); };
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  // Equal sizes don't prove equal objects: looking up both members of `{"a":1,"a":1}` in
  // `{"a":1,"b":2}` succeeds, and the "b" shows up just from the other side. The order among
  // values of one key counts, while their place among other keys doesn't.
  const Case cases[] = {
      {R"({"a":1,"b":2,"a":3})", R"({"a":1,"b":2,"a":3})", true},
      {R"({"a":1,"b":2,"a":3})", R"({"b":2,"a":1,"a":3})", true},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2,"a":1})", false},
      {R"({"a":1,"a":1})", R"({"a":1,"b":2})", false},
      {R"({"a":1,"a":1})", R"({"a":1,"a":1})", true},
      {R"({"a":1,"a":2,"b":3})", R"({"a":1,"b":3,"b":3})", false},
      {R"({"o":{"x":1,"x":2}})", R"({"o":{"x":1,"x":2}})", true},
      {R"({"o":{"x":1,"x":2}})", R"({"o":{"x":2,"x":1}})", false},
  };
  for (const Case& c : cases) {
    const Value a = kept(c.a);
    const Value b = kept(c.b);
    EXPECT_EQ(a == b, c.equal) << c.a << " == " << c.b;
    // Both directions are asked, because a comparison that walks one side and looks keys up in the
    // other can give two answers.
    EXPECT_EQ(b == a, c.equal) << c.b << " == " << c.a;
    // A value must equal itself: a lookup that stops at the first "a" would compare 3 with 1 and
    // fail.
    EXPECT_TRUE(a == a) << c.a;
    EXPECT_TRUE(b == b) << c.b;
  }
}

TEST(JsonValueTest, DescribesValuesForMessages) {
  EXPECT_EQ(describe(Value()), "null");
  EXPECT_EQ(describe(Value(false)), "boolean `false`");
  EXPECT_EQ(describe(Value(-3)), "integer `-3`");
  EXPECT_EQ(describe(Value(0.5)), "floating point `0.5`");
  EXPECT_EQ(describe(Value("a\"\\\n\x01")), R"(string "a\"\\\n\u{1}")");
  EXPECT_EQ(describe(Value(Array{})), "sequence");
  EXPECT_EQ(describe(Value(Object{})), "map");
}

TEST(JsonValueTest, DocumentsRoundTrip) {
  const std::string texts[] = {
      R"({"uuid":"x","overview":{"title":"T\u00e9\"","URLs":[{"u":"https://a.b","m":"host"}],"ps":-12,"pbe":12.300000190734863},"n":[null,true,false,0,1e16,1.5e-7,-0.0]})",
      R"([[],{},"",[[[]]],{"":{"":null}}])",
      "\"\\u0000\\u001f\\b\\t\\n\\f\\r/\xf0\x9f\x98\x80\"",
  };
  for (const std::string& text : texts) {
    Value value = parse(text).value();
    std::string written = to_string(value);
    EXPECT_EQ(parse(written).value(), value) << written;
    EXPECT_EQ(to_string(parse(written).value()), written);
  }
  EXPECT_EQ(to_string(parse(" { \"b\" : 1 , \"a\" : [ 2 ] } ").value()), R"({"b":1,"a":[2]})");
  // The two halves join into one character: D83D and DE00 make U+1F600, four bytes in UTF-8, not
  // two sequences of three.
  EXPECT_EQ(*parse(R"("\ud83d\ude00")").value().as_string(), "\xf0\x9f\x98\x80");
}

TEST(JsonValueTest, LoneSurrogateEscapesReadAsReplacementAndAreWrittenAsRead) {
  // U+FFFD in UTF-8. It stands in the tree for half a surrogate pair, which UTF-8 cannot encode.
  constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  struct Case {
    std::string text;      // one string value
    std::string expected;  // its text in the tree
  };
  const Case cases[] = {
      {R"("\ud800")", std::string(kReplacement)},
      {R"("a\uDC00b")", "a" + std::string(kReplacement) + "b"},
      {R"("\ud800\u0041\n")", std::string(kReplacement) + "A\n"},
      {R"("\udbff\ud83d\ude00")", std::string(kReplacement) + "\xf0\x9f\x98\x80"},
      {R"("\ude00\ud83d")", std::string(kReplacement) + std::string(kReplacement)},
      {R"("\ud800\\u\/")", std::string(kReplacement) + "\\u/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Value value = parse(c.text).value();
    EXPECT_EQ(*value.as_string(), c.expected);
    EXPECT_TRUE(value.string_had_escape());
    EXPECT_EQ(to_string(value), c.text);
  }

  // Inside a document, through a copy; a string set anew is written as usual.
  const std::string document = R"({"a":["\ud800",{"b":"x\udfff"}],"c":"\u00e9"})";
  Value tree = parse(document).value();
  const Value copy = tree;
  EXPECT_EQ(to_string(copy), R"({"a":["\ud800",{"b":"x\udfff"}],"c":"é"})");
  // This string holds the same three bytes that a lone surrogate decodes to, but it was set by the
  // program, so the bytes are written and no escape reappears.
  tree.as_object()->set("a", Value(kReplacement));
  EXPECT_EQ(to_string(tree), R"({"a":")" + std::string(kReplacement) + R"(","c":"é"})");
  // A pair, and a string without a lone surrogate, keep nothing as written.
  EXPECT_FALSE(parse(R"("\ud83d\ude00")").value().string_as_written());
  EXPECT_FALSE(parse(R"("\u0041")").value().string_as_written());
}

TEST(JsonValueTest, LoneSurrogateEscapesAreRefusedWhereTheyCouldNotBeWrittenBack) {
  // The column shows how far the reader got. A low half is refused at its last digit, column 8,
  // and a high half at the closing quote, column 9, where the second escape should begin. In the
  // last case that quote is taken as one of the four hex digits, so the text ends too early.
  const std::pair<std::string, std::string> cases[] = {
      // A key keeps no text as written.
      {R"({"\udc00":1})", "lone leading surrogate in hex escape at line 1 column 8"},
      {R"({"\ud800":1})", "unexpected end of hex escape at line 1 column 9"},
      // A malformed escape after a lone one is still malformed.
      {R"("\ud800\u12x")", "invalid escape at line 1 column 12"},
      {R"("\ud800\u12")", "EOF while parsing a string at line 1 column 12"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(parse(text).error().to_string().view(), message) << text;
  }
  // Read as a typed string, or through a reader that does not keep them.
  EXPECT_EQ(from_text(R"("\udc00")", read_string).error().to_string().view(),
            "lone leading surrogate in hex escape at line 1 column 7");
  // The reader is used directly, without parse, which accepts such a string inside an array. The
  // refusal comes from the reader's own setting, not from the duplicate rule passed here.
  TextReader reader(R"(["\udc00"])");
  EXPECT_EQ(reader.read_value(DuplicateKeys::kKeep).error().to_string().view(),
            "lone leading surrogate in hex escape at line 1 column 8");
}

}  // namespace
}  // namespace zq_json
