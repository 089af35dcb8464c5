#pragma once

#include <expected>
#include <string_view>

#include "zq-service-account-token-parser/credentials.h"
#include "zq-service-account-token-parser/error.h"

namespace zq_service_account_token_parser {

// Decodes a service-account token: the prefix "zqs_", then unpadded
// standard base64 of the JSON record. The device id must be an identifier
// (see is_device_identifier), since it becomes part of request paths.
// Pure: no I/O, clock or randomness.
std::expected<ServiceAccountCredentials, Error> parse(std::string_view token);

// Whether `text` has the form of a device identifier: exactly 26 lower-case
// ASCII letters and digits.
bool is_device_identifier(std::string_view text);

}  // namespace zq_service_account_token_parser
