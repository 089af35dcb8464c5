#include "throttle-token/rfc3339.h"

#include <cstdio>

#include "foundation/unreachable/unreachable.h"

namespace zq_throttle_token {

std::string format_rfc3339_utc(std::chrono::sys_seconds time) {
  const auto day = std::chrono::floor<std::chrono::days>(time);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(time - day);
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) zq_unreachable::unreachable("year outside RFC 3339");
  // Room beyond "YYYY-MM-DDTHH:MM:SSZ" so the compiler can see that no field
  // width can truncate the text.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lldZ", year,
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  return text;
}

}  // namespace zq_throttle_token
