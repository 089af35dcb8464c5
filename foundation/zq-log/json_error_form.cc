#include "foundation/zq-log/json_error_form.h"

#include <cstdio>

#include "foundation/zq-log/unredact.h"

namespace zq_log::loggable {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void format_json_error(std::string& out, JsonErrorClass error_class, std::string_view description,
                       std::size_t line, std::size_t column) {
  if (!unredact_logs_for(UnredactCategory::Json)) {
    if (error_class == JsonErrorClass::Data) {
      out += "<redacted json data error>";
      return;
    }
    if (error_class == JsonErrorClass::Io) {
      if (!unredact_logs_for(UnredactCategory::Io)) {
        out += "<redacted io error>";
        return;
      }
    }
  }
  out += "Error(";
  append_quoted(out, description);
  out += ", line: ";
  out += std::to_string(line);
  out += ", column: ";
  out += std::to_string(column);
  out += ')';
}

}  // namespace zq_log::loggable
