#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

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
// no call site names the last value again. The build fails where the last
// value is first taken when the value after it is an enumerator (one added
// after the last: it goes before the last, or, where the last is an
// ordinary value such as a record's last key, is named in last_value). An
// enumerator given a value of its own beyond that is not seen: values are
// 0, 1, ... in order.
namespace zq_json {

namespace enum_values_detail {

// Only the enumeration's own last_value, found by argument-dependent lookup,
// can be called.
void last_value() = delete;

template <typename Enum>
concept DeclaresLastValue = requires(Enum value) {
  { last_value(value) } -> std::same_as<Enum>;
};

// Whether an enumerator of its enumeration is `kValue`. g++ and clang write
// a template argument that is an enumerator by its name in a function's
// signature ("Shade::Blue", "(anonymous namespace)::Shade::Blue"), and any
// other value of the enumeration as a cast to it ("(Shade)4"). g++ does so
// only by default: with -fno-pretty-templates it writes the arguments after
// the function's name ("is_enumerator<Shade::Blue>()"), not "kValue = ...",
// and every unit that takes kLastValue fails to build.
template <auto kValue>
consteval bool is_enumerator() {
  constexpr std::string_view kSignature = __PRETTY_FUNCTION__;
  constexpr std::string_view kArgument = "kValue = ";
  const std::size_t at = kSignature.find(kArgument);
  if (at == std::string_view::npos) return false;
  const std::size_t begin = at + kArgument.size();
  const std::string_view argument =
      kSignature.substr(begin, kSignature.find_first_of("];", begin) - begin);
  const std::size_t cast_end = argument.rfind(')');
  if (cast_end == std::string_view::npos) return !argument.empty();
  const std::string_view after = argument.substr(cast_end + 1);
  return !after.empty() && after.front() != '-' && (after.front() < '0' || after.front() > '9');
}

// Whether an enumerator follows `kValue` in its enumeration.
template <auto kValue>
consteval bool value_follows() {
  return is_enumerator<static_cast<decltype(kValue)>(std::to_underlying(kValue) + 1)>();
}

template <typename Enum>
consteval Enum declared_last_value() {
  static_assert(std::is_scoped_enum_v<Enum>,
                "enum values: an enum class (every integer is one of its values)");
  if constexpr (DeclaresLastValue<Enum>) {
    constexpr Enum kLast = last_value(Enum{});
    static_assert(is_enumerator<kLast>(),
                  "enum values: last_value must give an enumerator (or this compiler does not "
                  "write an enumerator in a function's signature by its name, which the check "
                  "that nothing follows the last value reads)");
    static_assert(!value_follows<kLast>(),
                  "enum values: a value follows the enumeration's last value (as its last_value "
                  "gives it); add the new value before the last one (only where the last value "
                  "is an ordinary one, such as a record's last key, and not a marker such as "
                  "Unsupported or Custom, may the new one become the last, named in last_value)");
    return kLast;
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

// The value at `index`, 0 ... kValueCount - 1.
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
