#include "service-records/patch_item_failed_reason.h"

#include <utility>

#include "foundation/json/read.h"

namespace zq_q4_patch_item_failure_reason {

PatchItemFailedReason patch_item_failed_reason_from_code(std::int32_t code) {
  switch (code) {
    case 1:
      return PatchItemFailedReason::ItemExpired;
    case 100:
      return PatchItemFailedReason::Validation;
    case 101:
      return PatchItemFailedReason::Permission;
    case 103:
      return PatchItemFailedReason::Server;
    case 104:
      return PatchItemFailedReason::IncorrectVersion;
    case 105:
      return PatchItemFailedReason::FileNotFound;
    case 106:
      return PatchItemFailedReason::TooBig;
    default:
      return PatchItemFailedReason::Internal;
  }
}

std::expected<PatchItemFailedReason, zq_json::Error> read_patch_item_failed_reason(
    zq_json::Reader& reader) {
  auto code = zq_json::read_i32(reader);
  if (!code) return std::unexpected(std::move(code.error()));
  return patch_item_failed_reason_from_code(*code);
}

}  // namespace zq_q4_patch_item_failure_reason
