// Records read by their keys: the key handed to the reader for each value,
// in both forms, and the checks of a record's key table.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/json/read.h"

namespace zq_json {
namespace {

// A record of every value of its key enumeration, in order.
enum class ShapeKey : std::uint8_t { kName, kSides, kColour };
constexpr ShapeKey last_value(ShapeKey) { return ShapeKey::kColour; }
constexpr Field shape_field(ShapeKey key) {
  switch (key) {
    case ShapeKey::kName:
      return {"name"};
    case ShapeKey::kSides:
      return {"sides", Presence::kOptional};
    case ShapeKey::kColour:
      return {"colour", Presence::kDefaulted};
  }
  return {};
}
constexpr auto kShape = record_spec<shape_field>("struct Shape");

// A record of some keys of a larger enumeration, in an order of its own.
enum class Part : std::uint8_t { kA, kB, kC, kD };
constexpr Part last_value(Part) { return Part::kD; }
constexpr std::string_view part_key(Part part) {
  switch (part) {
    case Part::kA:
      return "a";
    case Part::kB:
      return "b";
    case Part::kC:
      return "c";
    case Part::kD:
      return "d";
  }
  return {};
}
constexpr auto kSome = record_spec<part_key>(
    "struct Some", {{Part::kD}, {Part::kA, Presence::kOptional}, {Part::kC, Presence::kDefaulted}});

static_assert(kShape.keys[2] == ShapeKey::kColour && kShape.fields[1].key == "sides" &&
              kShape.fields[2].presence == Presence::kDefaulted);
static_assert(kSome.fields.size() == 3 && kSome.keys[0] == Part::kD && kSome.fields[1].key == "a" &&
              kSome.presence(Part::kC) == Presence::kDefaulted && kSome.texts()[2] == "c");

// The mistakes the build refuses in a key table: a key after the last value
// (kLastValue's check), a key without a text, two keys with one text
// (record_detail::check_keys).
enum class LateKey : std::uint8_t { kFirst, kLast, kAddedAfter };
enum class BlankKey : std::uint8_t { kFirst, kBlank };
constexpr Field blank_field(BlankKey key) {
  switch (key) {
    case BlankKey::kFirst:
      return {"first"};
    case BlankKey::kBlank:
      return {""};
  }
  return {};
}
enum class TwiceKey : std::uint8_t { kFirst, kSecond };
constexpr Field twice_field(TwiceKey key) {
  switch (key) {
    case TwiceKey::kFirst:
    case TwiceKey::kSecond:
      return {"same"};
  }
  return {};
}
namespace names = enum_names_detail;
static_assert(enum_values_detail::value_follows<LateKey::kLast>());
static_assert(!names::named_before(record_detail::key_text_at<blank_field>, 2));
static_assert(!names::names_distinct(record_detail::key_text_at<twice_field>, 2));
static_assert(names::unnamed_at(record_detail::key_text_at<shape_field>, 3) &&
              names::named_before(record_detail::key_text_at<shape_field>, 3) &&
              names::names_distinct(record_detail::key_text_at<shape_field>, 3));

// Each value read as "<key>=<text>", in the order met.
template <typename Key, std::size_t N>
std::string read_keys(std::string_view text, const KeyedRecordSpec<Key, N>& spec,
                      std::string_view (*key_name)(Key)) {
  std::string seen;
  auto read = [&](Reader& reader) -> std::expected<int, Error> {
    auto done = read_record(reader, spec, [&](Key key, Reader& r) -> Status {
      auto value = read_optional(r, read_string);
      if (!value) return std::unexpected(std::move(value.error()));
      seen += std::string(key_name(key)) + "=" + value->value_or("null") + " ";
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return 0;
  };
  auto outcome = from_text(text, read);
  return outcome ? seen : seen + std::string(outcome.error().to_string().view());
}

constexpr std::string_view shape_key_name(ShapeKey key) { return shape_field(key).key; }

TEST(RecordKeysTest, HandsEachValueItsKeyInBothForms) {
  struct Case {
    std::string text;
    std::string seen;
  };
  const Case shapes[] = {
      {R"({"colour":"red","name":"square","x":"y"})", "colour=red name=square "},
      {R"(["square",null,"red"])", "name=square sides=null colour=red "},
      {R"(["square","4"])", "name=square sides=4 "},
      {R"({"sides":"4"})", "sides=4 missing field `name` at line 1 column 13"},
      {R"(["square"])",
       "name=square invalid length 1, expected struct Shape with 3 elements at line 1 column 10"},
  };
  for (const Case& c : shapes) {
    EXPECT_EQ(read_keys(c.text, kShape, shape_key_name), c.seen) << c.text;
  }
  const Case some[] = {
      {R"(["dee","ay","cee"])", "d=dee a=ay c=cee "},
      {R"(["dee",null])", "d=dee a=null "},
      {R"({"c":"cee","b":"skipped","d":"dee"})", "c=cee d=dee "},
      {R"({"a":"ay","c":"cee"})", "a=ay c=cee missing field `d` at line 1 column 20"},
      {R"({"d":"dee","d":"again"})", "d=dee duplicate field `d` at line 1 column 14"},
  };
  for (const Case& c : some) EXPECT_EQ(read_keys(c.text, kSome, part_key), c.seen) << c.text;
}

}  // namespace
}  // namespace zq_json
