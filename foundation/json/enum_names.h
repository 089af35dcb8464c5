#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "foundation/json/enum_values.h"

// The names (or codes) of an enumeration's values, derived from one function
// of the enumeration, so that a list is never written beside the enumeration
// and never gets out of step with it.
//
// `kName` is a constexpr function of the enumeration (an enum class with its
// last value declared beside it, see enum_values.h): a switch naming every
// enumerator, without a default, that falls through to `return {};`. It
// gives each enumerator's name, a text (std::string_view) or a number; the
// enumeration's last value (its marker: the fallback such as Unsupported,
// or the value that stands for every unknown text, such as Custom) may give
// none, i.e. the empty value.
//
// The build then fails
//  - when an enumerator has no branch (-Werror=switch);
//  - when an enumerator before the last gives no name, or two give the same;
//  - when a value follows the last one (enum_values.h);
//  - when the names are neither texts nor numbers (a `const char*` would be
//    compared by its address, and no name would ever be found).
namespace zq_json {

namespace enum_names_detail {

template <typename Function>
struct ParameterOf;
template <typename Result, typename Parameter>
struct ParameterOf<Result (*)(Parameter)> {
  using Type = std::remove_cvref_t<Parameter>;
};
template <typename Result, typename Parameter>
struct ParameterOf<Result (*)(Parameter) noexcept> : ParameterOf<Result (*)(Parameter)> {};

// The enumeration a naming function takes.
template <auto kName>
using EnumOf = typename ParameterOf<decltype(kName)>::Type;

template <auto kName>
using NameOf = std::remove_cvref_t<decltype(kName(kLastValue<EnumOf<kName>>))>;

// A name that compares by its value.
template <typename Name>
concept ComparedByValue = std::same_as<Name, std::string_view> ||
    (std::integral<Name> && !std::same_as<Name, bool>);

// The checks over the names `name_at(0)` ... `name_at(count)` of the values
// 0 ... count - 1 and of the one after them; the empty name is none.

template <typename NameAt>
consteval bool named_before(NameAt name_at, std::size_t count) {
  using Name = decltype(name_at(0));
  for (std::size_t i = 0; i < count; ++i) {
    if (name_at(i) == Name{}) return false;
  }
  return true;
}

template <typename NameAt>
consteval bool names_distinct(NameAt name_at, std::size_t count) {
  using Name = decltype(name_at(0));
  for (std::size_t i = 0; i < count; ++i) {
    if (name_at(i) == Name{}) continue;
    for (std::size_t j = i + 1; j < count; ++j) {
      if (name_at(i) == name_at(j)) return false;
    }
  }
  return true;
}

template <typename NameAt>
consteval bool unnamed_at(NameAt name_at, std::size_t index) {
  return name_at(index) == decltype(name_at(0)){};
}

template <auto kName>
constexpr auto name_at(std::size_t index) {
  return kName(enum_value_at<EnumOf<kName>>(index));
}

template <auto kName>
consteval bool every_value_before_last_named() {
  return named_before(name_at<kName>, kValueCount<EnumOf<kName>> - 1);
}

template <auto kName>
consteval bool every_name_distinct() {
  return names_distinct(name_at<kName>, kValueCount<EnumOf<kName>>);
}

// The marker's own name is listed when it has one (Unsupported reads as
// itself); a marker without one (Custom) is left out.
template <auto kName>
constexpr std::size_t kNameCount = unnamed_at(name_at<kName>, kValueCount<EnumOf<kName>> - 1)
                                       ? kValueCount<EnumOf<kName>> - 1
                                       : kValueCount<EnumOf<kName>>;

template <auto kName>
consteval auto make_names() {
  static_assert(ComparedByValue<NameOf<kName>>,
                "enum names: the naming function must return std::string_view or an integer "
                "(a const char* is compared by its address, and no name would be found)");
  if constexpr (ComparedByValue<NameOf<kName>>) {
    static_assert(every_value_before_last_named<kName>(),
                  "enum names: every value before the last one needs its name");
    static_assert(every_name_distinct<kName>(), "enum names: two values share a name");
    std::array<NameOf<kName>, kNameCount<kName>> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = name_at<kName>(i);
    return names;
  } else {
    return std::array<std::string_view, 0>{};
  }
}

}  // namespace enum_names_detail

// The enumeration that the naming function `kName` names.
template <auto kName>
using NamedEnum = enum_names_detail::EnumOf<kName>;

// The names of the values 0 ... the last, in order: the name of the value
// `v` stands at index `v`. The marker's is left out when it has none.
template <auto kName>
inline constexpr auto kEnumNames = enum_names_detail::make_names<kName>();

template <auto kName>
constexpr const auto& enum_names() {
  return kEnumNames<kName>;
}

// The value named exactly `name`, or nothing.
template <auto kName, typename Name>
constexpr std::optional<NamedEnum<kName>> enum_named(const Name& name) {
  const auto& names = kEnumNames<kName>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return enum_value_at<NamedEnum<kName>>(i);
  }
  return std::nullopt;
}

}  // namespace zq_json
