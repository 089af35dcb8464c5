#include "zq-service-account-token-parser/parser.h"

#include <string>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/opaque/secret_bytes.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-device/client_config.h"
#include "zq-service-account-token-parser/types.h"

namespace zq_service_account_token_parser {
namespace {

constexpr std::string_view kTokenPrefix = zq_device::client_config::kServiceAccountTokenPrefix;
constexpr std::size_t kDeviceIdentifierLength = 26;

bool is_lower_case_letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_device_identifier(std::string_view text) {
  if (text.size() != kDeviceIdentifierLength) return false;
  for (char c : text) {
    if (!is_lower_case_letter_or_digit(c)) return false;
  }
  return true;
}

std::expected<ServiceAccountCredentials, Error> parse(std::string_view token) {
  if (!token.starts_with(kTokenPrefix)) {
    return std::unexpected(Error::invalid_format("prefix '" + std::string(kTokenPrefix) +
                                                 "' was expected but not found"));
  }
  auto payload = zq_encoding::from_base64_unpadded<zq_opaque_types::SecretBytes>(
      token.substr(kTokenPrefix.size()));
  if (!payload) return std::unexpected(Error::base64_decoding(payload.error()));

  auto credentials = zq_json::from_bytes(*payload, types::deserialize_credentials);
  if (!credentials) return std::unexpected(Error::deserialization(std::move(credentials.error())));

  // The device id becomes a segment of request paths, which are not escaped.
  if (!is_device_identifier(credentials->device_uuid.text())) {
    return std::unexpected(
        Error::invalid_format("device uuid must be 26 lower-case letters and digits"));
  }
  return std::move(*credentials);
}

}  // namespace zq_service_account_token_parser
