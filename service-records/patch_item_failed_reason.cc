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
  auto code = zq_json::read_i32(reader);
  if (!code) return std::unexpected(std::move(code.error()));
  return patch_item_failed_reason_from_code(*code);
}

}  // namespace zq_q4_patch_item_failure_reason
