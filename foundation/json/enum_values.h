#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <type_traits>

// The values of an enumeration, from its last value, which is written once,
// beside the enumeration.
//
// An enumeration walked here (or named, see enum_names.h, or read as a
// record's keys, see read.h) is an enum class whose values are 0, 1, ... in
// order. Its header declares its last value with a function found by
// argument-dependent lookup:
//
//   enum class Shade { Red, Green, Unsupported };
//   constexpr Shade last_value(Shade) { return Shade::Unsupported; }
//
// (for an enumeration declared inside a class, a hidden friend:
// `friend constexpr Kind last_value(Kind) { return Kind::Custom; }`).
// Every list of its values, names or keys and every check that walks it
// takes its end from there (kLastValue, kValueCount, kEveryValue), so that
// no call site names the last value again. A value added after the last one
// is caught where the enumeration is named: its naming switch gives it a
// name where the value after the last must fall through the switch.
namespace zq_json {

namespace enum_values_detail {

// Only the enumeration's own last_value, found by argument-dependent lookup,
// can be called.
void last_value() = delete;

template <typename Enum>
concept DeclaresLastValue = requires(Enum value) {
  { last_value(value) } -> std::same_as<Enum>;
};

template <typename Enum>
consteval Enum declared_last_value() {
  static_assert(std::is_scoped_enum_v<Enum>,
                "enum values: an enum class (every integer is one of its values)");
  if constexpr (DeclaresLastValue<Enum>) {
    return last_value(Enum{});
  } else {
    static_assert(DeclaresLastValue<Enum>,
                  "enum values: declare `constexpr Enum last_value(Enum)` beside the "
                  "enumeration, giving its last value");
    return Enum{};
  }
}

}  // namespace enum_values_detail

// The enumeration's last value, as its last_value declares it.
template <typename Enum>
inline constexpr Enum kLastValue = enum_values_detail::declared_last_value<Enum>();

// The number of its values, 0 ... kLastValue.
template <typename Enum>
inline constexpr std::size_t kValueCount = static_cast<std::size_t>(kLastValue<Enum>) + 1;

// The value at `index`, 0 ... kValueCount (the one past the last included,
// for the checks that nothing follows the last value).
template <typename Enum>
constexpr Enum enum_value_at(std::size_t index) {
  return static_cast<Enum>(index);
}

// Every value, in order, for a loop over the enumeration.
template <typename Enum>
inline constexpr std::array<Enum, kValueCount<Enum>> kEveryValue = [] {
  std::array<Enum, kValueCount<Enum>> values{};
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = enum_value_at<Enum>(i);
  return values;
}();

}  // namespace zq_json
