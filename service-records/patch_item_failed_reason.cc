/*
 * Converts the numeric code for a failed item patch into a reason, and a reason into its message.
 * reason_code is the one table of numbers; the lookup from a number searches it in reverse, and
 * the JSON reader goes through that lookup.
 */
#include "service-records/patch_item_failed_reason.h"

#include <utility>

#include "foundation/json/enum_names.h"
#include "foundation/json/read.h"

namespace zq_q4_patch_item_failure_reason {

namespace {

// The code of a reason; Internal, the last, has none (0 is no code).
constexpr std::int32_t reason_code(PatchItemFailedReason reason) {
  // Codes have to stay distinct, since the lookup goes from code back to reason.
  switch (reason) {
    case PatchItemFailedReason::ItemExpired:
      return 1;
    case PatchItemFailedReason::Validation:
      return 100;
    case PatchItemFailedReason::Permission:
      return 101;
    case PatchItemFailedReason::Server:
      return 103;
    case PatchItemFailedReason::IncorrectVersion:
      return 104;
    case PatchItemFailedReason::FileNotFound:
      return 105;
    case PatchItemFailedReason::TooBig:
      return 106;
    case PatchItemFailedReason::Internal:
      return 0;
  }
  return 0;
}

}  // namespace

// 104 gives IncorrectVersion, while 102 matches no reason and falls back to Internal; 0 ends as
// Internal too.
PatchItemFailedReason patch_item_failed_reason_from_code(std::int32_t code) {
  return zq_json::enum_named<reason_code>(code).value_or(PatchItemFailedReason::Internal);
}

// The views point at string literals, so they stay valid for the whole run of the program.
std::string_view patch_item_failed_reason_text(PatchItemFailedReason reason) {
  switch (reason) {
    case PatchItemFailedReason::ItemExpired:
      return "item expired";
    case PatchItemFailedReason::Validation:
      return "validation error";
    case PatchItemFailedReason::Permission:
      return "you don't have the right permissions to execute this request";
    case PatchItemFailedReason::Server:
      return "server error";
    case PatchItemFailedReason::IncorrectVersion:
      return "incorrect item version";
    case PatchItemFailedReason::FileNotFound:
      return "file not found";
    case PatchItemFailedReason::TooBig:
      return "item is too big";
    case PatchItemFailedReason::Internal:
      return "internal error";
  }
  return "internal error";
}

std::expected<PatchItemFailedReason, zq_json::Error> read_patch_item_failed_reason(
    zq_json::Reader& reader) {
  // Only a value that can't be read as a 32-bit integer is an error; an unknown number becomes
  // Internal.
  auto code = zq_json::read_i32(reader);
  if (!code) return std::unexpected(std::move(code.error()));
  return patch_item_failed_reason_from_code(*code);
}

}  // namespace zq_q4_patch_item_failure_reason
