// RFC 3339 date-times on any text, alone and as a JSON value: a date that
// reads and can be written writes to a text that reads back to the same
// date. The text "@<seconds> <nanoseconds> <offset>" instead builds the
// date from its parts, which must survive the same round trip.

#include <cstdio>
#include <string>

#include "foundation/json/read.h"
#include "fuzz/fuzz_support.h"
#include "service-records/date_time.h"
#include "service-records/date_time_json.h"

namespace {

using zq_q4_types::date_time::OffsetDateTime;

void check_round_trip(const OffsetDateTime& date) {
  auto written = date.format_rfc3339();
  if (!written) return;
  auto again = OffsetDateTime::parse_rfc3339(*written);
  zq_fuzz::check(again.has_value(), "a written date reads");
  zq_fuzz::check(*again == date, "a written date reads back to the same date");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(zq_fuzz::text_of(data, size));
  auto date = OffsetDateTime::parse_rfc3339(text);
  zq_fuzz::check(OffsetDateTime::is_rfc3339(text) == date.has_value(),
                 "the quick check agrees with the reading");
  if (date) check_round_trip(*date);
  (void)zq_json::from_text(text, zq_q4_types::date_time::read_date_time);

  long long seconds = 0;
  unsigned nanosecond = 0;
  int offset = 0;
  if (std::sscanf(text.c_str(), "@%lld %u %d", &seconds, &nanosecond, &offset) == 3) {
    if (auto date = OffsetDateTime::from_unix(seconds, nanosecond, offset)) {
      check_round_trip(*date);
    }
  }
  return 0;
}
