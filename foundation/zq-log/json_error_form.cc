/*
 * Chooses the fixed text that replaces a JSON error's diagnostic, or nothing if the diagnostic may
 * be written.
 */
#include "foundation/zq-log/json_error_form.h"

#include "foundation/zq-log/unredact.h"

namespace zq_log::loggable {

std::optional<std::string_view> json_error_redaction(JsonErrorClass error_class) {
  if (error_class == JsonErrorClass::Syntax || unredact_logs_for(UnredactCategory::Json)) {
    return std::nullopt;
  }
  if (error_class == JsonErrorClass::Data) return "<redacted json data error>";
  // Only Io errors get here, so lifting either "json" or "io" reveals them.
  if (unredact_logs_for(UnredactCategory::Io)) return std::nullopt;
  return "<redacted io error>";
}

}  // namespace zq_log::loggable
