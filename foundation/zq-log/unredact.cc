/*
 * Decides whether a category is shown unredacted, by reading the environment variable and handing
 * its value to a pure rule that can be tested without it. Unset and invalid text both reach that
 * rule as no value.
 */
#include "foundation/zq-log/unredact.h"

#include <cstdlib>
#include <string>

#include "foundation/zq-encoding/utf8/utf8.h"

namespace zq_log::loggable {
namespace {

std::string_view word_of(UnredactCategory category) {
  switch (category) {
    case UnredactCategory::Json:
      return "json";
    case UnredactCategory::Toml:
      return "toml";
    case UnredactCategory::Clipboard:
      return "clipboard";
    case UnredactCategory::Passkey:
      return "passkey";
    case UnredactCategory::Io:
      return "io";
    case UnredactCategory::Stderr:
      return "stderr";
    case UnredactCategory::Unconditional:
      break;
  }
  return {};
}

}  // namespace

bool unredact_logs_for_value(UnredactCategory category, std::optional<std::string_view> value) {
  if (!value) return false;
  // Answered before the search because this category has no word; even an empty value is enough.
  if (category == UnredactCategory::Unconditional) return true;
  // The value is not split, so any separator works: "toml,clipboard" lifts both categories.
  return value->find(word_of(category)) != std::string_view::npos ||
         value->find("all") != std::string_view::npos || *value == "1";
}

bool unredact_logs_for(UnredactCategory category) {
  const char* raw = std::getenv(kUnredactVariable);
  if (raw == nullptr) return unredact_logs_for_value(category, std::nullopt);
  const std::string value(raw);  // copied at once; the environment may change
  // Checks the copy, so the bytes validated are the bytes searched.
  if (!zq_utf8::is_valid(value)) return unredact_logs_for_value(category, std::nullopt);
  return unredact_logs_for_value(category, value);
}

}  // namespace zq_log::loggable
