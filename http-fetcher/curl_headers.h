#pragma once

#include <string>
#include <vector>

#include "http-fetcher/http_fetcher.h"

namespace zq_client_fetcher {

// The header lines handed to libcurl for checked `headers`: "Name: value",
// or "Name;" for an empty value (libcurl's spelling of an empty header).
// Unless the caller sets them, "Expect:" and "Content-Type:" follow, which
// stop libcurl from adding its own Expect and Content-Type headers.
// The lines are wiped when released, as the headers are.
using HeaderLines = std::vector<zq_http_fetcher::HeaderText>;
HeaderLines curl_header_lines(const zq_http_fetcher::Headers& headers);

}  // namespace zq_client_fetcher
