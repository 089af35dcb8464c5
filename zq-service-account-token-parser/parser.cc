/*
 * Takes a token apart in three steps, each with its own error kind: the literal prefix is checked,
 * the rest is decoded from base64, and the bytes are read as one JSON record. The first step that
 * fails ends the parse.
 */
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

}  // namespace

std::expected<ServiceAccountCredentials, Error> parse(std::string_view token) {
  if (!token.starts_with(kTokenPrefix)) {
    return std::unexpected(Error::invalid_format("prefix '" + std::string(kTokenPrefix) +
                                                 "' was expected but not found"));
  }
  // The decoded bytes hold the secret key and other key material, so they go into a SecretBytes
  // buffer and not a plain string.
  auto payload = zq_encoding::from_base64_unpadded<zq_opaque_types::SecretBytes>(
      token.substr(kTokenPrefix.size()));
  if (!payload) return std::unexpected(Error::base64_decoding(payload.error()));

  auto credentials = zq_json::from_bytes(*payload, types::deserialize_credentials);
  if (!credentials) return std::unexpected(Error::deserialization(std::move(credentials.error())));
  return std::move(*credentials);
}

}  // namespace zq_service_account_token_parser
