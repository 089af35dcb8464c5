/*
 * Reads one JSON string and parses it as a date-time; the parser's own message becomes a custom
 * error, which the reader locates before it is returned.
 */
#include "service-records/date_time_json.h"

#include <utility>

namespace zq_q4_types::date_time {

std::expected<OffsetDateTime, zq_json::Error> read_date_time(zq_json::Reader& reader) {
  auto text = reader.read_string("an RFC 3339 date-time");
  if (!text) return std::unexpected(std::move(text.error()));
  auto time = OffsetDateTime::parse_rfc3339(text->text);
  if (!time)
    return std::unexpected(
        reader.locate(zq_json::Error::custom(zq_opaque_types::OpaqueString(time.error()))));
  return *time;
}

}  // namespace zq_q4_types::date_time
