#pragma once

#include <cstdint>
#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"

namespace zq_q4_patch_item_failure_reason {

// Why the service refused one item of a patch, by its integer code.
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

// Every code has a reason.
PatchItemFailedReason patch_item_failed_reason_from_code(std::int32_t code);

// A JSON integer in the signed 32-bit range (else the reader's error),
// mapped by patch_item_failed_reason_from_code.
std::expected<PatchItemFailedReason, zq_json::Error> read_patch_item_failed_reason(
    zq_json::Reader& reader);

}  // namespace zq_q4_patch_item_failure_reason
