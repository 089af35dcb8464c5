#pragma once

#include <expected>
#include <string_view>

#include "foundation/ids/uuid.h"
#include "sdk-errors/validation.h"

namespace zq_sdk_core::model::item {

// True when `text` is a vault or item id as the service makes them: exactly
// 26 characters, each an ASCII digit or a lower-case ASCII letter.
bool is_valid_uuid(std::string_view text);

// The one message of a refused id.
inline constexpr std::string_view kInvalidUuidMessage = "the provided ID is not a valid UUID";

// A host-given vault or item id as a typed identifier holding a copy of the
// text, or the single message kInvalidUuidMessage when is_valid_uuid fails.
template <typename Kind>
std::expected<zq_uuid::Uuid<Kind>, zq_sdk_errors::ValidationErrors> parse_uuid(
    std::string_view text) {
  if (!is_valid_uuid(text)) {
    return std::unexpected(zq_sdk_errors::ValidationErrors::new_with_message(
        zq_sdk_errors::FixedText(kInvalidUuidMessage)));
  }
  return zq_uuid::Uuid<Kind>(text);
}

}  // namespace zq_sdk_core::model::item
