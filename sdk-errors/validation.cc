/*
 * Merges lists of validation messages, writes them as one text and turns a list into success or
 * failure.
 */
#include "sdk-errors/validation.h"

#include <iterator>
#include <utility>

namespace zq_sdk_errors {

void ValidationErrors::add_errors(ValidationErrors& other) {
  messages_.insert(messages_.end(), std::make_move_iterator(other.messages_.begin()),
                   std::make_move_iterator(other.messages_.end()));
  // Moving the elements leaves moved-from strings in `other`; it is this clear that makes it
  // empty.
  other.messages_.clear();
}

void ValidationErrors::add_errors_of(std::expected<void, ValidationErrors> check) {
  // `check` is a by-value parameter, so emptying its error touches this function's own object.
  if (!check) add_errors(check.error());
}

void ValidationErrors::append_text(zq_opaque_types::OpaqueString& out) const {
  out.append("encountered the following errors: ");
  for (std::size_t i = 0; i < messages_.size(); ++i) {
    if (i != 0) out.append("; ");
    out.append(messages_[i].view());
  }
}

void ValidationErrors::format(std::string& out) const {
  // The text is joined in an OpaqueString first, then copied into the plain `out`.
  zq_opaque_types::OpaqueString text;
  append_text(text);
  out += text.view();
}

std::string ValidationErrors::to_string() const {
  std::string text;
  format(text);
  return text;
}

std::expected<void, ValidationErrors> to_result(ValidationErrors errors) {
  if (errors.empty()) return {};
  return std::unexpected(std::move(errors));
}

}  // namespace zq_sdk_errors
