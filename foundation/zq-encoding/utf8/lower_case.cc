/*
 * Lower-cases UTF-8 text with ICU in two passes that share one case map: the first only measures
 * the result, the second writes it into a buffer of that size. Failures go to unreachable()
 * instead of being returned.
 */
#include "foundation/zq-encoding/utf8/lower_case.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "foundation/unreachable/unreachable.h"

namespace zq_utf8 {

zq_opaque_types::OpaqueString lower_case(std::string_view text) {
  // ICU takes int32_t lengths, so the cap keeps the cast below exact and leaves room for a result
  // that grows, as when a two-byte İ becomes three bytes.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) {
    zq_unreachable::unreachable("text too long to lower-case");
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(
      ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), &ucasemap_close);
  if (U_FAILURE(status)) zq_unreachable::unreachable("case map could not be opened");

  // The length first, so that the text is written once, straight into its
  // own buffer.
  const auto source_length = static_cast<int32_t>(text.size());
  const int32_t length =
      ucasemap_utf8ToLower(map.get(), nullptr, 0, text.data(), source_length, &status);
  // With no buffer, ICU reports an overflow for a non-empty result, so that status is expected
  // here.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    zq_unreachable::unreachable("text could not be lower-cased");
  }
  // ICU functions do nothing when the status passed in already holds a failure, so the second pass
  // needs it cleared.
  status = U_ZERO_ERROR;
  auto lowered = zq_opaque_types::OpaqueString::written(
      static_cast<std::size_t>(length), [&](std::span<char> out) {
        ucasemap_utf8ToLower(map.get(), out.data(), length, text.data(), source_length, &status);
      });
  if (U_FAILURE(status)) zq_unreachable::unreachable("text could not be lower-cased");
  return lowered;
}

}  // namespace zq_utf8
