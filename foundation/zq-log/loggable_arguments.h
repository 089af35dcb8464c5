#pragma once

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/zq-log/loggable.h"

namespace zq_log::wrappers {

namespace detail {

// Number of "{}" placeholders in a message template ("{{" and "}}" stand for
// literal braces); -1 for a malformed template.
consteval int count_placeholders(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      if (i + 1 < text.size() && text[i + 1] == '{') {
        ++i;
      } else if (i + 1 < text.size() && text[i + 1] == '}') {
        ++count;
        ++i;
      } else {
        return -1;
      }
    } else if (text[i] == '}') {
      if (i + 1 < text.size() && text[i + 1] == '}') {
        ++i;
      } else {
        return -1;
      }
    }
  }
  return count;
}

// A message template checked at compile time: it must hold one "{}" per
// argument. A template for no arguments is taken verbatim, braces included.
template <typename... Args>
struct MessageTemplate {
  template <typename Text>
  requires std::convertible_to<const Text&, std::string_view>
  consteval MessageTemplate(const Text& text) : text(text) {
    if (sizeof...(Args) > 0 && count_placeholders(this->text) != int(sizeof...(Args))) {
      throw "message template does not match its arguments";
    }
  }
  std::string_view text;
};

}  // namespace detail

// A prepared message: a template and its arguments, each printed through its
// loggable text (as by loggable::LogDisplay). Nothing is formatted until the
// message is printed. It refers to its template and arguments and must not
// outlive them; use it within the statement that makes it.
class LoggableArguments {
 public:
  template <loggable::Loggable... Args>
  explicit LoggableArguments(detail::MessageTemplate<std::type_identity_t<Args>...> message,
                             const Args&... args)
      : template_(message.text), arguments_{Argument::of(args)...} {}

  // A message given as a run-time text, taken verbatim.
  static LoggableArguments verbatim(std::string_view text);

  // Appends the formatted message.
  void format(std::string& out) const;
  // The formatted message as an owned text; a template without arguments is
  // copied unchanged.
  std::string to_loggable_string() const;

  friend std::ostream& operator<<(std::ostream& stream, const LoggableArguments& message) {
    return stream << message.to_loggable_string();
  }

 private:
  struct Argument {
    const void* value;
    void (*append)(std::string&, const void*);

    template <typename T>
    static Argument of(const T& value) {
      return {&value, [](std::string& out, const void* erased) {
                loggable::append_loggable(out, *static_cast<const T*>(erased));
              }};
    }
  };

  LoggableArguments() = default;

  std::string_view template_;
  std::vector<Argument> arguments_;
};

}  // namespace zq_log::wrappers
