#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>

// The names (or codes) of an enumeration's values, derived from one function
// of the enumeration, so that a list is never written beside the enumeration
// and never gets out of step with it.
//
// `kName` is a constexpr function of the enumeration: a switch naming every
// enumerator, without a default, that falls through to `return {};`. It
// gives each enumerator's name (a text or a number); the enumeration's last
// value `kLast` (its marker: the fallback such as Unsupported, or the value
// that stands for every unknown text, such as Custom) may give none, i.e.
// the empty value. The enumerators are 0, 1, ... up to `kLast`, in order.
//
// The build then fails
//  - when an enumerator has no branch (-Werror=switch);
//  - when an enumerator before `kLast` gives no name, or two give the same;
//  - when a value follows `kLast`: its branch gives a name where the one
//    after `kLast` must fall through the switch.
namespace zq_json {

namespace enum_names_detail {

template <auto kLast>
constexpr std::size_t kValueCount = static_cast<std::size_t>(kLast) + 1;

template <auto kLast, auto kName>
using NameOf = std::remove_cvref_t<decltype(kName(kLast))>;

template <auto kLast, auto kName>
constexpr auto name_at(std::size_t index) {
  return kName(static_cast<decltype(kLast)>(index));
}

template <auto kLast, auto kName>
consteval bool every_value_before_last_named() {
  for (std::size_t i = 0; i + 1 < kValueCount<kLast>; ++i) {
    if (name_at<kLast, kName>(i) == NameOf<kLast, kName>{}) return false;
  }
  return true;
}

template <auto kLast, auto kName>
consteval bool names_distinct() {
  for (std::size_t i = 0; i < kValueCount<kLast>; ++i) {
    if (name_at<kLast, kName>(i) == NameOf<kLast, kName>{}) continue;
    for (std::size_t j = i + 1; j < kValueCount<kLast>; ++j) {
      if (name_at<kLast, kName>(i) == name_at<kLast, kName>(j)) return false;
    }
  }
  return true;
}

template <auto kLast, auto kName>
consteval bool nothing_after_last() {
  return name_at<kLast, kName>(kValueCount<kLast>) == NameOf<kLast, kName>{};
}

// The marker's own name is listed when it has one (Unsupported reads as
// itself); a marker without one (Custom) is left out.
template <auto kLast, auto kName>
constexpr std::size_t kNameCount = kName(kLast) == NameOf<kLast, kName>{} ? kValueCount<kLast> - 1
                                                                          : kValueCount<kLast>;

template <auto kLast, auto kName>
consteval std::array<NameOf<kLast, kName>, kNameCount<kLast, kName>> make_names() {
  using Enum = decltype(kLast);
  static_assert(std::is_scoped_enum_v<Enum>,
                "enum names: an enum class (every integer is one of its values)");
  static_assert(nothing_after_last<kLast, kName>(),
                "enum names: a value follows the last one; move it before the marker, or "
                "name the new last value");
  static_assert(every_value_before_last_named<kLast, kName>(),
                "enum names: every value before the last one needs its name");
  static_assert(names_distinct<kLast, kName>(), "enum names: two values share a name");
  std::array<NameOf<kLast, kName>, kNameCount<kLast, kName>> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = name_at<kLast, kName>(i);
  return names;
}

}  // namespace enum_names_detail

// The names of the values 0 ... `kLast`, in order: the name of the value
// `v` stands at index `v`. The marker's is left out when it has none.
template <auto kLast, auto kName>
inline constexpr auto kEnumNames = enum_names_detail::make_names<kLast, kName>();

template <auto kLast, auto kName>
constexpr const auto& enum_names() {
  return kEnumNames<kLast, kName>;
}

// The value at `index` of the list of names.
template <auto kLast>
constexpr decltype(kLast) enum_value_at(std::size_t index) {
  return static_cast<decltype(kLast)>(index);
}

// The value named exactly `name`, or nothing.
template <auto kLast, auto kName, typename Name>
constexpr std::optional<decltype(kLast)> enum_named(const Name& name) {
  const auto& names = kEnumNames<kLast, kName>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return enum_value_at<kLast>(i);
  }
  return std::nullopt;
}

}  // namespace zq_json
