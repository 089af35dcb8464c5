/*
 * Translates the service's refusal reason into the item API's enum and gives each API reason its
 * fixed text. The translation matches enumerators by name, while the text lookup uses the numeric
 * value, so the text table has to follow the order in which the API enum is declared.
 */
#include "zq-item-format/patch_item_failed_reason.h"

#include <array>

namespace zq_item_format {
namespace {

using Service = zq_q4_patch_item_failure_reason::PatchItemFailedReason;

// Indexed by the enumerator's value: ItemExpired is 0 and finds "item expired", TooBig is 6 and
// finds "item is too big". Inserting or moving an enumerator means moving its text too.
constexpr std::array<std::string_view, 8> kTexts = {
    "item expired",
    "validation error",
    "you don't have the right permissions to execute this request",
    "server error",
    "incorrect item version",
    "file not found",
    "item is too big",
    "internal error",
};

}  // namespace

PatchItemFailedReason patch_item_failed_reason_from(Service reason) {
  switch (reason) {
    case Service::ItemExpired:
      return PatchItemFailedReason::ItemExpired;
    case Service::Validation:
      return PatchItemFailedReason::Validation;
    case Service::Permission:
      return PatchItemFailedReason::Permission;
    case Service::Server:
      return PatchItemFailedReason::Server;
    case Service::IncorrectVersion:
      return PatchItemFailedReason::IncorrectVersion;
    case Service::FileNotFound:
      return PatchItemFailedReason::FileNotFound;
    case Service::TooBig:
      return PatchItemFailedReason::TooBig;
    case Service::Internal:
      break;
  }
  // Reached by Internal and by a value outside the listed cases, so the result is a valid index
  // into the texts either way.
  return PatchItemFailedReason::Internal;
}

std::string_view patch_item_failed_reason_text(PatchItemFailedReason reason) {
  // at() throws std::out_of_range for a value past the last text instead of reading beyond the
  // array.
  return kTexts.at(static_cast<std::size_t>(reason));
}

}  // namespace zq_item_format
