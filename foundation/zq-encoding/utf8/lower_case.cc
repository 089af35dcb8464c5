#include "foundation/zq-encoding/utf8/lower_case.h"

#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "foundation/unreachable/unreachable.h"

namespace zq_utf8 {

std::string lower_case(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 3)) {
    zq_unreachable::unreachable("text too long to lower-case");
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(
      ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), &ucasemap_close);
  if (U_FAILURE(status)) zq_unreachable::unreachable("case map could not be opened");

  const auto source_length = static_cast<int32_t>(text.size());
  std::string lowered(text.size(), '\0');
  int32_t length =
      ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<int32_t>(lowered.size()),
                           text.data(), source_length, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    lowered.resize(static_cast<std::size_t>(length));
    length = ucasemap_utf8ToLower(map.get(), lowered.data(), length, text.data(), source_length,
                                  &status);
  }
  if (U_FAILURE(status)) zq_unreachable::unreachable("text could not be lower-cased");
  lowered.resize(static_cast<std::size_t>(length));
  return lowered;
}

}  // namespace zq_utf8
