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
  return {};
}

// A marker without a code, standing for every other text.
enum class Code { Alpha, Beta, Custom };
constexpr std::string_view code_text(Code code) {
  switch (code) {
    case Code::Alpha:
      return "a";
    case Code::Beta:
      return "b";
    case Code::Custom:
      return {};
  }
  return {};
}

// Numeric codes, 0 being none.
enum class Reason : std::uint8_t { Expired, Refused, Internal };
constexpr std::int32_t reason_code(Reason reason) {
  switch (reason) {
    case Reason::Expired:
      return 1;
    case Reason::Refused:
      return 100;
    case Reason::Internal:
      return 0;
  }
  return 0;
}

// The three mistakes the build refuses: a value after the marker, a value
// before it without a name, two values with one name.
enum class Late { First, Marker, AddedAfter };
constexpr std::string_view late_name(Late value) {
  switch (value) {
    case Late::First:
      return "first";
    case Late::Marker:
      return {};
    case Late::AddedAfter:
      return "after";
  }
  return {};
}
enum class Unnamed { First, AddedWithoutName, Marker };
constexpr std::string_view unnamed_name(Unnamed value) {
  switch (value) {
    case Unnamed::First:
      return "first";
    case Unnamed::AddedWithoutName:
    case Unnamed::Marker:
      return {};
  }
  return {};
}
enum class Twice { First, Second, Marker };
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

namespace detail = zq_json::enum_names_detail;
static_assert(!detail::nothing_after_last<Late::Marker, late_name>());
static_assert(!detail::every_value_before_last_named<Unnamed::Marker, unnamed_name>());
static_assert(!detail::names_distinct<Twice::Marker, twice_name>());
static_assert(detail::nothing_after_last<Code::Custom, code_text>() &&
              detail::every_value_before_last_named<Code::Custom, code_text>() &&
              detail::names_distinct<Code::Custom, code_text>());

TEST(EnumNamesTest, ListsEveryNameInOrderAndLeavesOutAnUnnamedMarker) {
  const auto& shades = zq_json::enum_names<Shade::Unsupported, shade_name>();
  ASSERT_EQ(shades.size(), 4u);
  EXPECT_EQ(shades[3], "Unsupported");
  const auto& codes = zq_json::enum_names<Code::Custom, code_text>();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1], "b");
}

TEST(EnumNamesTest, ReadsByNameWithAndWithoutFallback) {
  struct Case {
    std::string json;
    std::string shade;  // with the fallback Unsupported
    std::string code;   // without fallback
  };
  const auto outcome = [](const std::string& json, auto read) -> std::string {
    auto value = zq_json::from_text(json, read);
    if (!value) return std::string(value.error().message());
    return std::to_string(static_cast<int>(*value));
  };
  const auto read_shade = [](zq_json::Reader& reader) {
    return zq_json::read_named_enum<Shade::Unsupported, shade_name>(reader, Shade::Unsupported);
  };
  const auto read_code = [](zq_json::Reader& reader) {
    return zq_json::read_named_enum<Code::Custom, code_text>(reader);
  };
  const std::string kUnknownEmpty = "unknown variant ``, expected `a` or `b`";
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
  const std::pair<std::int32_t, std::optional<Reason>> cases[] = {
      {1, Reason::Expired}, {100, Reason::Refused}, {0, std::nullopt},
      {2, std::nullopt},    {-1, std::nullopt},
  };
  for (const auto& [code, reason] : cases) {
    EXPECT_EQ((zq_json::enum_named<Reason::Internal, reason_code>(code)), reason) << code;
  }
}

}  // namespace
