#pragma once

#include <optional>
#include <string_view>

namespace zq_log::loggable {

// The classes of JSON reader failures that redaction tells apart.
enum class JsonErrorClass {
  Data,    // a well-formed value that does not fit the record; may quote input
  Io,      // reading the input failed
  Syntax,  // malformed text, end of input, trailing characters, nesting depth
};

// What the loggable form of a JSON reader error writes in place of its
// diagnostic, or nothing when the diagnostic itself is to be written. Unless
// ZQ_UNREDACT_LOGS lifts "json" redaction, a Data error is
// "<redacted json data error>" and an Io error "<redacted io error>"
// (unless "io" is lifted); Syntax errors are never redacted. The JSON
// error's loggable form is thus:
//   if (auto text = json_error_redaction(c)) out += *text; else out += diagnostic;
// with the diagnostic Error("<description, escaped>", line: L, column: C).
std::optional<std::string_view> json_error_redaction(JsonErrorClass error_class);

}  // namespace zq_log::loggable
