#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zq_log::loggable {

// The classes of JSON reader failures that redaction tells apart.
enum class JsonErrorClass {
  Data,    // a well-formed value that does not fit the record; may quote input
  Io,      // reading the input failed
  Syntax,  // malformed text, end of input, trailing characters, nesting depth
};

// Appends the loggable text of a JSON reader error. Unless ZQ_UNREDACT_LOGS
// lifts "json" redaction, a Data error writes "<redacted json data error>"
// and an Io error "<redacted io error>" (unless "io" is lifted); otherwise
// (and always for Syntax) the diagnostic
//   Error("<description, escaped>", line: <line>, column: <column>)
void format_json_error(std::string& out, JsonErrorClass error_class, std::string_view description,
                       std::size_t line, std::size_t column);

// Appends `text` in double quotes with `"`, `\` and control characters escaped.
void append_quoted(std::string& out, std::string_view text);

}  // namespace zq_log::loggable
