/*
 * Checks how an enumeration's values become a table of names or codes, partly while compiling and
 * partly at run time. The samples used by the tests pair a last_value overload, which marks where
 * the values end, with a function giving a name or code for a value; enum_names, read_named_enum
 * and enum_named take that function as a template argument. The deliberately wrong samples go only
 * through static_assert, so a check that stops telling them apart breaks the build.
 */
#include "foundation/json/enum_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/read.h"

namespace {

// A marker with a name of its own, read as itself.
enum class Shade { Red, Green, Blue, Unsupported };
// The parameter only selects the overload by its type; its value is ignored.
constexpr Shade last_value(Shade) { return Shade::Unsupported; }
constexpr std::string_view shade_name(Shade shade) {
  switch (shade) {
    case Shade::Red:
      return "Red";
    case Shade::Green:
      return "Green";
    case Shade::Blue:
      return "Blue";
    case Shade::Unsupported:
      return "Unsupported";
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a newly added one. This line is reached only for a value that is none of the enumerators.
  return {};
}

// A marker without a code, standing for every other text.
enum class Code { Alpha, Beta, Custom };
constexpr Code last_value(Code) { return Code::Custom; }
constexpr std::string_view code_text(Code code) {
  switch (code) {
    case Code::Alpha:
      return "a";
    case Code::Beta:
      return "b";
    case Code::Custom:
      // Having no name keeps this value out of enum_names: Code has three values but two names.
      return {};
  }
  return {};
}

// Numeric codes, 0 being none.
enum class Reason : std::uint8_t { Expired, Refused, Internal };
constexpr Reason last_value(Reason) { return Reason::Internal; }
constexpr std::int32_t reason_code(Reason reason) {
  switch (reason) {
    case Reason::Expired:
      return 1;
    case Reason::Refused:
      return 100;
    case Reason::Internal:
      // The same 0 that means no code, so looking up 0 finds nothing rather than Internal.
      return 0;
  }
  return 0;
}

// The mistakes the build refuses: a value after the marker (whatever its
// name, none included), a value before it without a name, two values with
// one name, names compared by address.
enum class Late { First, Marker, AddedAfter };
struct Holder {
  enum class Kind { First, Custom, AddedAfter };
};
enum class Unnamed { First, AddedWithoutName, Marker };
constexpr Unnamed last_value(Unnamed) { return Unnamed::Marker; }
constexpr std::string_view unnamed_name(Unnamed value) {
  switch (value) {
    case Unnamed::First:
      return "first";
    // Gives the marker's empty result although it stands before the marker. Only the last value
    // may go without a name, so every_value_before_last_named must be false for this function.
    case Unnamed::AddedWithoutName:
    case Unnamed::Marker:
      return {};
  }
  return {};
}
enum class Twice { First, Second, Marker };
constexpr Twice last_value(Twice) { return Twice::Marker; }
constexpr std::string_view twice_name(Twice value) {
  switch (value) {
    case Twice::First:
    case Twice::Second:
      return "same";
    case Twice::Marker:
      return {};
  }
  return {};
}

enum class ByAddress { First, Marker };
// Read only inside decltype (NameOf), which clang does not count as a use.
[[maybe_unused]] constexpr ByAddress last_value(ByAddress) { return ByAddress::Marker; }
// Comparing two const char* results compares pointers, not texts, so ComparedByValue has to turn
// this function down while it accepts string_view and integer results.
constexpr const char* address_name(ByAddress value) {
  switch (value) {
    case ByAddress::First:
      return "first";
    case ByAddress::Marker:
      return nullptr;
  }
  return nullptr;
}

namespace values = zq_json::enum_values_detail;
// Late holds 0 to 2 and, being a scoped enumeration, has int beneath it, so casting 7 is valid in
// a constant expression yet names no enumerator.
static_assert(values::value_follows<Late::Marker>() &&
              values::value_follows<Holder::Kind::Custom>() &&
              !values::value_follows<Late::AddedAfter>() && values::is_enumerator<Late::First>() &&
              !values::is_enumerator<static_cast<Late>(7)>());

namespace detail = zq_json::enum_names_detail;
static_assert(!detail::every_value_before_last_named<unnamed_name>());
static_assert(!detail::every_name_distinct<twice_name>());
static_assert(!detail::ComparedByValue<detail::NameOf<address_name>>);
static_assert(detail::every_value_before_last_named<code_text>() &&
              detail::every_name_distinct<code_text>() &&
              detail::ComparedByValue<detail::NameOf<code_text>> &&
              detail::ComparedByValue<detail::NameOf<reason_code>>);

// The last value comes from the enumeration's own last_value.
static_assert(zq_json::kLastValue<Shade> == Shade::Unsupported &&
              zq_json::kValueCount<Shade> == 4 && zq_json::kEveryValue<Code>.size() == 3 &&
              zq_json::kEveryValue<Code>[2] == Code::Custom);

TEST(EnumNamesTest, ListsEveryNameInOrderAndLeavesOutAnUnnamedMarker) {
  const auto& shades = zq_json::enum_names<shade_name>();
  ASSERT_EQ(shades.size(), 4u);
  EXPECT_EQ(shades[3], "Unsupported");
  const auto& codes = zq_json::enum_names<code_text>();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1], "b");
}

TEST(EnumNamesTest, ReadsByNameWithAndWithoutFallback) {
  struct Case {
    std::string json;
    std::string shade;  // with the fallback Unsupported
    std::string code;   // without fallback
  };
  // Folds success and failure into one string so that a row can hold either: the value's number,
  // or the message without a position.
  const auto outcome = [](const std::string& json, auto read) -> std::string {
    auto value = zq_json::from_text(json, read);
    if (!value) return std::string(value.error().message());
    return std::to_string(static_cast<int>(*value));
  };
  const auto read_shade = [](zq_json::Reader& reader) {
    return zq_json::read_named_enum<shade_name>(reader, Shade::Unsupported);
  };
  const auto read_code = [](zq_json::Reader& reader) {
    return zq_json::read_named_enum<code_text>(reader);
  };
  const std::string kUnknownEmpty = "unknown variant ``, expected `a` or `b`";
  // Each row is read twice, once per reader. "red" differs from "Red" by case alone, so it falls
  // back to Unsupported, 3, and {"a":null} is the object form of a name, giving Alpha, 0. The
  // messages offer just `a` and `b` because Custom has no name.
  const Case cases[] = {
      {R"("Red")", "0", "unknown variant `Red`, expected `a` or `b`"},
      {R"("Blue")", "2", "unknown variant `Blue`, expected `a` or `b`"},
      {R"({"Green":null})", "1", "unknown variant `Green`, expected `a` or `b`"},
      {R"("Unsupported")", "3", "unknown variant `Unsupported`, expected `a` or `b`"},
      {R"("red")", "3", "unknown variant `red`, expected `a` or `b`"},
      {R"("b")", "3", "1"},
      {R"({"a":null})", "3", "0"},
      {R"("")", "3", kUnknownEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome(c.json, read_shade), c.shade);
    EXPECT_EQ(outcome(c.json, read_code), c.code);
  }
}

TEST(EnumNamesTest, FindsValuesByNumericCode) {
  // 2 and -1 belong to no value, and must give nothing rather than the nearest one.
  const std::pair<std::int32_t, std::optional<Reason>> cases[] = {
      {1, Reason::Expired}, {100, Reason::Refused}, {0, std::nullopt},
      {2, std::nullopt},    {-1, std::nullopt},
  };
  for (const auto& [code, reason] : cases) {
    EXPECT_EQ((zq_json::enum_named<reason_code>(code)), reason) << code;
  }
}

}  // namespace
