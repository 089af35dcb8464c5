#pragma once

#include <concepts>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

// Loggable values: every value that goes into a log record or an error
// message is written through its loggable text, which leaves out data that
// may come from the user's vault or the service.
//
// A type is loggable when it has either
//   - a member   `void format(std::string& out) const`, or
//   - a function `void format_loggable(std::string& out, const T& value)`
//     found by argument-dependent lookup (for enumerations and foreign types),
// each appending the loggable text to `out`. Appending to a string cannot
// fail, so nothing is reported.
namespace zq_log::loggable {

// Text values, characters and unsigned integers: their ordinary text,
// never redacted.
inline void format_loggable(std::string& out, std::string_view text) { out += text; }
inline void format_loggable(std::string& out, const std::string& text) { out += text; }
inline void format_loggable(std::string& out, const char* text) { out += text; }
// Exactly `char`: other arithmetic types must not convert to a character.
template <std::same_as<char> C>
void format_loggable(std::string& out, C c) {
  out += c;
}

template <typename U>
requires std::unsigned_integral<U> &&
    (!std::same_as<U, bool>)&&(!std::same_as<U, char>)&&(!std::same_as<U, char8_t>)&&(
        !std::same_as<
            U,
            char16_t>)&&(!std::
                             same_as<U,
                                     char32_t>)&&(!std::
                                                      same_as<
                                                          U,
                                                          wchar_t>)void format_loggable(std::string&
                                                                                            out,
                                                                                        U value) {
  out += std::to_string(value);
}

template <typename T>
concept HasLoggableMember = requires(const T& value, std::string& out) {
  value.format(out);
};

template <typename T>
concept HasLoggableFunction = requires(const T& value, std::string& out) {
  format_loggable(out, value);
};

template <typename T>
concept Loggable = HasLoggableMember<T> || HasLoggableFunction<T>;

// Appends the loggable text of `value` to `out`.
template <Loggable T>
void append_loggable(std::string& out, const T& value) {
  if constexpr (HasLoggableMember<T>) {
    value.format(out);
  } else {
    format_loggable(out, value);
  }
}

// The loggable text of `value` as an owned string.
template <Loggable T>
std::string loggable_text(const T& value) {
  std::string out;
  append_loggable(out, value);
  return out;
}

// Prints exactly the loggable text of the value it refers to. Holds a
// reference: it must not outlive the value.
template <Loggable T>
class LogDisplay {
 public:
  explicit LogDisplay(const T& value) : value_(value) {}

  void format(std::string& out) const { append_loggable(out, value_); }

  friend std::ostream& operator<<(std::ostream& stream, const LogDisplay& display) {
    return stream << loggable_text(display.value_);
  }

 private:
  const T& value_;
};

}  // namespace zq_log::loggable
