#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/opaque/opaque_string.h"
#include "sdk-errors/validation.h"

namespace zq_device::client_config {

// The fixed four characters that begin every service-account token.
inline constexpr std::string_view kServiceAccountTokenPrefix = "zqs_";

// The client configuration handed to init_client: ten required texts, in the
// order of the array form. Only read, never written. The token is held in a
// wiping buffer from the moment it is read, also when reading fails later.
struct ClientConfig {
  zq_opaque_types::OpaqueString service_account_token;  // "serviceAccountToken"
  std::string programming_language;                     // "programmingLanguage"
  std::string sdk_version;                              // "sdkVersion"
  std::string integration_name;                         // "integrationName"
  std::string integration_version;                      // "integrationVersion"
  std::string request_library_name;                     // "requestLibraryName"
  std::string request_library_version;                  // "requestLibraryVersion"
  std::string os;                                       // "os"
  std::string os_version;                               // "osVersion"
  std::string architecture;                             // "architecture"

  // Checks the token's presence and prefix and both integration texts,
  // collecting every problem. The token is not parsed here.
  std::expected<void, zq_sdk_errors::ValidationErrors> validate() const;

  bool operator==(const ClientConfig&) const = default;
};

// Reads a client configuration: an object with the ten keys in any order
// (each once, other keys skipped) or an array of the ten texts in order. A
// failure is the JSON reader's error; its to_string() (message and
// position) is what the host reads.
std::expected<ClientConfig, zq_json::Error> read_client_config(std::string_view text);

// A borrowed integration text with the word used in its messages and its
// length limit in bytes.
class IntegrationInfo {
 public:
  static IntegrationInfo Name(std::string_view text) { return {text, "name", 40}; }
  static IntegrationInfo Version(std::string_view text) { return {text, "version", 20}; }

  // Empty: "not specified" alone; otherwise "too long" when over the limit,
  // then one message per character outside [A-Za-z0-9 ._-], in text order.
  std::expected<void, zq_sdk_errors::ValidationErrors> validate() const;

 private:
  IntegrationInfo(std::string_view text, zq_sdk_errors::FixedText word, std::size_t limit)
      : text_(text), word_(word), limit_(limit) {}

  std::string_view text_;
  zq_sdk_errors::FixedText word_;
  std::size_t limit_;
};

static_assert(zq_sdk_errors::Validation<ClientConfig>);
static_assert(zq_sdk_errors::Validation<IntegrationInfo>);

}  // namespace zq_device::client_config
