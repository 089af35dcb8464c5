#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_patch_item_failure_reason {

// Why the service refused one item of a patch, by its integer code. The item
// API reports it as it is (zq_decrypted_item_api::Error::ItemUpdateFailed).
enum class PatchItemFailedReason : std::uint8_t {
  ItemExpired,       // 1
  Validation,        // 100
  Permission,        // 101
  Server,            // 103
  IncorrectVersion,  // 104
  FileNotFound,      // 105
  TooBig,            // 106
  Internal,          // any other code, 102 included
};
constexpr PatchItemFailedReason last_value(PatchItemFailedReason) {
  return PatchItemFailedReason::Internal;
}

// Every code has a reason.
PatchItemFailedReason patch_item_failed_reason_from_code(std::int32_t code);

// The reason's fixed text, whatever the redaction setting: "item expired",
// "validation error", "you don't have the right permissions to execute this
// request", "server error", "incorrect item version", "file not found",
// "item is too big" or "internal error".
std::string_view patch_item_failed_reason_text(PatchItemFailedReason reason);

// Loggable form: the fixed text.
inline void format_loggable(std::string& out, PatchItemFailedReason reason) {
  out += patch_item_failed_reason_text(reason);
}

// A JSON integer in the signed 32-bit range (else the reader's error),
// mapped by patch_item_failed_reason_from_code.
std::expected<PatchItemFailedReason, zq_json::Error> read_patch_item_failed_reason(
    zq_json::Reader& reader);

}  // namespace zq_q4_patch_item_failure_reason
