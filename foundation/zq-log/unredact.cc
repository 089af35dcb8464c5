#include "foundation/zq-log/unredact.h"

#include <cstdint>
#include <cstdlib>
#include <string>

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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length;
    std::uint32_t code_point;
    std::uint32_t minimum;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

bool unredact_logs_for_value(UnredactCategory category, std::optional<std::string_view> value) {
  if (!value) return false;
  if (category == UnredactCategory::Unconditional) return true;
  return value->find(word_of(category)) != std::string_view::npos ||
         value->find("all") != std::string_view::npos || *value == "1";
}

bool unredact_logs_for(UnredactCategory category) {
  const char* raw = std::getenv(kUnredactVariable);
  if (raw == nullptr) return unredact_logs_for_value(category, std::nullopt);
  const std::string value(raw);  // copied at once; the environment may change
  if (!is_utf8(value)) return unredact_logs_for_value(category, std::nullopt);
  return unredact_logs_for_value(category, value);
}

}  // namespace zq_log::loggable
