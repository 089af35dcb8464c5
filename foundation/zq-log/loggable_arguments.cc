/*
 * Expands a message template by appending each argument's loggable text in place of its "{}".
 */
#include "foundation/zq-log/loggable_arguments.h"

namespace zq_log::wrappers {

LoggableArguments LoggableArguments::verbatim(std::string_view text) {
  LoggableArguments message;
  message.template_ = text;
  return message;
}

void LoggableArguments::format(std::string& out) const {
  // Without arguments the template was not checked and is copied as it is, so "{{" stays doubled.
  if (arguments_.empty()) {
    out += template_;
    return;
  }
  // The template was checked when the message was made: every "{" or "}" is
  // part of "{{", "}}" or "{}".
  std::size_t next_argument = 0;
  for (std::size_t i = 0; i < template_.size(); ++i) {
    const char c = template_[i];
    // Reading i + 1 stays in range because a checked template cannot end in an unpaired brace.
    if (c == '{' && template_[i + 1] == '}') {
      const Argument& argument = arguments_[next_argument++];
      argument.append(out, argument.value);
      ++i;
    } else if (c == '{' || c == '}') {
      // Writes one brace of a doubled pair and skips the other: "{{{}}}" with 7 gives "{7}".
      out += c;
      ++i;
    } else {
      out += c;
    }
  }
}

std::string LoggableArguments::to_loggable_string() const {
  std::string out;
  format(out);
  return out;
}

}  // namespace zq_log::wrappers
