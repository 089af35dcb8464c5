#pragma once

#include <expected>
#include <string_view>

#include "zq-service-account-token-parser/credentials.h"
#include "zq-service-account-token-parser/error.h"

namespace zq_service_account_token_parser {

// Decodes a service-account token: the prefix "zqs_", then unpadded
// standard base64 of the JSON record. The device id is taken verbatim; the
// code that puts it into a request path checks its form there
// (zq_q4_client::check_path_identifier). Pure: no I/O, clock or randomness.
std::expected<ServiceAccountCredentials, Error> parse(std::string_view token);

}  // namespace zq_service_account_token_parser
