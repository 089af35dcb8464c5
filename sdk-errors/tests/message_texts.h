#pragma once

#include <string>
#include <vector>

#include "sdk-errors/validation.h"

namespace zq_sdk_errors::testing {

// The messages of `errors` as plain texts, for comparisons in tests.
inline std::vector<std::string> message_texts(const ValidationErrors& errors) {
  std::vector<std::string> texts;
  for (const auto& message : errors.messages()) texts.emplace_back(message.view());
  return texts;
}

}  // namespace zq_sdk_errors::testing
