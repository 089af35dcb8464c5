#pragma once

#include <expected>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "service-records/date_time.h"

namespace zq_q4_types::date_time {

// A JSON string holding an RFC 3339 date-time. Another value fails with the
// invalid-type error expecting "an RFC 3339 date-time"; a text that is not
// one fails with the date-time's own message.
std::expected<OffsetDateTime, zq_json::Error> read_date_time(zq_json::Reader& reader);

}  // namespace zq_q4_types::date_time
