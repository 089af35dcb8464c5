#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "service-records/patch_item_failed_reason.h"

namespace zq_item_format {

// The item API's copy of the service's reason for refusing an item of a
// patch: the same variants in the same order.
enum class PatchItemFailedReason : std::uint8_t {
  ItemExpired,
  Validation,
  Permission,
  Server,
  IncorrectVersion,
  FileNotFound,
  TooBig,
  Internal,
};

PatchItemFailedReason patch_item_failed_reason_from(
    zq_q4_patch_item_failure_reason::PatchItemFailedReason reason);

// The reason's fixed text, whatever the redaction setting: "item expired",
// "validation error", "you don't have the right permissions to execute this
// request", "server error", "incorrect item version", "file not found",
// "item is too big" or "internal error".
std::string_view patch_item_failed_reason_text(PatchItemFailedReason reason);

// Loggable form: the fixed text.
inline void format_loggable(std::string& out, PatchItemFailedReason reason) {
  out += patch_item_failed_reason_text(reason);
}

}  // namespace zq_item_format
