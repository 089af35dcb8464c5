// How a read tree holds its memory: values taken out of a document outlive
// it, read containers change like built ones, a failed read leaves nothing
// behind, released memory holds no text, and a large tree gives its memory
// back to the system.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/arena.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "tests/support/resident_memory.h"

namespace zq_json {
namespace {

constexpr std::string_view kDocument =
    R"({"s":"text","e":"a\nb","n":1E+2,"a":[1,"two",[3],{"four":4}],"o":{"k":"v","":""}})";

TEST(JsonTreeMemoryTest, ValuesTakenOutOfADocumentOutliveIt) {
  std::optional<Value> document = parse(kDocument).value();
  Object& object = *document->as_object();
  Value text = std::move(*object.find("s"));
  Value escaped = *object.find("e");  // a copy
  Value number = std::move(*object.find("n"));
  Value array = object.remove("a").value();
  Member member = object.members().back();  // a copy
  Value inner = std::move(*object.find("o")->as_object()->find("k"));
  document.reset();
  EXPECT_EQ(text.as_string(), "text");
  EXPECT_EQ(escaped.as_string(), "a\nb");
  EXPECT_TRUE(escaped.string_had_escape());
  EXPECT_EQ(to_string(number), "1E+2");
  EXPECT_EQ(to_string(array), R"([1,"two",[3],{"four":4}])");
  EXPECT_EQ(member.key, "o");
  EXPECT_EQ(to_string(member.value), R"({"k":"v","":""})");
  EXPECT_EQ(inner.as_string(), "v");
}

TEST(JsonTreeMemoryTest, ReadContainersChangeLikeBuiltOnes) {
  Value document = parse(kDocument).value();
  const Value before = document;
  Array& array = *document.as_object()->find("a")->as_array();
  array.push_back(array[1]);  // grows out of the document's memory, from an element of its own
  for (int i = 0; i < 20; ++i) array.emplace_back(i);
  array.erase(array.begin());
  EXPECT_EQ(array.size(), 24u);
  EXPECT_EQ(array.front(), Value("two"));
  EXPECT_EQ(array[3], Value("two"));
  Object& object = *document.as_object();
  for (int i = 0; i < 20; ++i) object.set("k" + std::to_string(i), i);  // large enough to index
  object.remove("s");
  object.set("e", "changed");
  EXPECT_EQ(object.find("k19")->as_u64(), 19u);
  EXPECT_EQ(object.members()[0].key, "k19");  // the last member moved into the gap
  EXPECT_EQ(object.find("e")->as_string(), "changed");
  // The copy taken first is untouched, and copies compare equal.
  EXPECT_EQ(before, parse(kDocument).value());
  const Value copy = document;
  EXPECT_EQ(copy, document);
  EXPECT_EQ(to_string(copy), to_string(document));
}

TEST(JsonTreeMemoryTest, RepeatedKeysOfARead) {
  struct Case {
    std::string_view text;
    DuplicateKeys duplicates;
    std::string_view written;
    std::string_view without_b;  // after removing "b" once
  };
  const Case cases[] = {
      {R"({"a":1,"a":2,"b":3,"a":4})", DuplicateKeys::kReplace, R"({"a":4,"b":3})", R"({"a":4})"},
      {R"({"a":1,"a":2,"b":3,"a":4})", DuplicateKeys::kKeep, R"({"a":1,"a":2,"b":3,"a":4})",
       R"({"a":1,"a":2,"a":4})"},
      {R"({"b":{"x":1,"x":[2]},"a":0,"b":5})", DuplicateKeys::kReplace, R"({"b":5,"a":0})",
       R"({"a":0})"},
      {R"({"b":{"x":1,"x":[2]}})", DuplicateKeys::kReplace, R"({"b":{"x":[2]}})", "{}"},
      {R"({"b":1,"a":0,"b":2})", DuplicateKeys::kKeep, R"({"b":1,"a":0,"b":2})",
       R"({"b":2,"a":0})"},
  };
  for (const Case& c : cases) {
    Value value = parse(c.text, c.duplicates).value();
    EXPECT_EQ(to_string(value), c.written) << c.text;
    value.as_object()->remove("b");
    EXPECT_EQ(to_string(value), c.without_b) << c.text;
  }
}

// Every prefix of a document is refused, and what the reader had built by
// then goes (the sanitizers see a leak or a stray access).
TEST(JsonTreeMemoryTest, EveryCutOffDocumentFailsCleanly) {
  const std::string document =
      R"({"a":[1,-0,{"b":"c\u00e9","d":[[],{}]},"e"],"f":{"g":true,"h":null,"i":"j"}})";
  for (std::size_t length = 0; length < document.size(); ++length) {
    for (DuplicateKeys duplicates : {DuplicateKeys::kReplace, DuplicateKeys::kKeep}) {
      EXPECT_FALSE(parse(std::string_view(document).substr(0, length), duplicates).has_value())
          << length;
    }
  }
  EXPECT_TRUE(parse(document).has_value());
}

TEST(JsonTreeMemoryTest, BlocksBehaveAsSequences) {
  Array array{Value(1), Value("x")};
  EXPECT_EQ(array.size(), 2u);
  EXPECT_EQ(array.at(1), Value("x"));
  EXPECT_THROW((void)array.at(2), std::out_of_range);
  array.resize(4);
  EXPECT_TRUE(array.back().is_null());
  array.resize(1);
  EXPECT_EQ(array, Array{Value(1)});
  array.clear();
  EXPECT_TRUE(array.empty());
  Array moved = Array{Value("y")};
  array = std::move(moved);
  EXPECT_EQ(array, Array{Value("y")});
}

// A large document gives its memory back to the system when it goes: what
// it kept would otherwise stay resident, and with it the heap above it.
TEST(JsonTreeMemoryTest, ALargeDocumentGivesItsMemoryBack) {
  std::string document = "[";
  const std::string member = R"("k":")" + std::string(100, 'v') + R"(",)";
  while (document.size() < (std::size_t{8} << 20)) {
    document += '{';
    for (int i = 0; i < 40; ++i) document += member;
    document += R"("n":1},)";
  }
  document.back() = ']';
  const double before = zq_test_support::resident_megabytes();
  double with_tree = 0;
  {
    auto tree = parse(document, DuplicateKeys::kKeep);
    ASSERT_TRUE(tree.has_value());
    with_tree = zq_test_support::resident_megabytes();
  }
  const double after = zq_test_support::resident_megabytes();
  const double tree = with_tree - before;
  EXPECT_GT(tree, 10.0);
  // Nothing is kept; under AddressSanitizer its shadow of the unmapped
  // memory stays (an eighth of it).
  EXPECT_LT(after - before, tree / 3) << "with the tree: +" << tree << " MB";
}

// Memory handed out again must hold nothing of an old document.
TEST(JsonTreeMemoryTest, ReusedMemoryHoldsNothingOfTheOldDocument) {
  constexpr std::string_view kMarker = "secret-marker-";
  std::string document = "[";
  while (document.size() < (std::size_t{3} << 20)) {
    document += '"';
    document += kMarker;
    document += std::to_string(document.size());
    document += "\",";
  }
  document.back() = ']';
  { ASSERT_TRUE(parse(document).has_value()); }
  std::vector<ArenaRef> arenas;
  for (int i = 0; i < 3; ++i) {
    arenas.push_back(ArenaRef::adopt(Arena::create(document.size())));
    const std::size_t size = (std::size_t{1} << 20) - 64;
    const auto* bytes = static_cast<const char*>(arenas.back().get()->allocate(size, 1));
    EXPECT_EQ(std::string_view(bytes, size).find(kMarker), std::string_view::npos) << i;
  }
}

}  // namespace
}  // namespace zq_json
