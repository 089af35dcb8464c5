/*
 * Reads the client configuration from JSON and checks it, in two separate steps. Reading stores
 * the texts as they are, so an empty token or integration name gets through until validate is
 * called. The reader is driven by a table: config_field gives each ConfigKey its JSON name, and
 * ReadClientConfig puts the value into the matching member. Validation does not stop at the first
 * problem but gathers the messages on the token, the integration name and the integration version
 * into one list.
 */
#include "zq-device/client_config.h"

#include <string>

#include "foundation/json/read.h"

namespace zq_device::client_config {
namespace {

using zq_sdk_errors::ValidationErrors;

// Compares ASCII ranges directly, so the locale has no say, and each byte from 0x80 up is refused.
bool IsAllowedIntegrationChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

// Byte length of the UTF-8 character starting with `lead`; 1 for a byte that
// cannot start one, so a malformed text is still walked byte by byte.
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Bytes 0xF5 to 0xFF also get here; they start no character and count as 1.
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  // What remains below 0xC2 is ASCII, continuation bytes, and 0xC0 and 0xC1, which valid UTF-8
  // never uses.
  if (lead >= 0xC2) return 2;
  return 1;
}

// The order is that of the array form, so moving a key changes which element it is read from.
enum class ConfigKey : std::uint8_t {
  kServiceAccountToken,
  kProgrammingLanguage,
  kSdkVersion,
  kIntegrationName,
  kIntegrationVersion,
  kRequestLibraryName,
  kRequestLibraryVersion,
  kOs,
  kOsVersion,
  kArchitecture,
};
// Has to be changed when a key is added after kArchitecture.
constexpr ConfigKey last_value(ConfigKey) { return ConfigKey::kArchitecture; }
constexpr zq_json::Field config_field(ConfigKey key) {
  switch (key) {
    case ConfigKey::kServiceAccountToken:
      return {"serviceAccountToken"};
    case ConfigKey::kProgrammingLanguage:
      return {"programmingLanguage"};
    case ConfigKey::kSdkVersion:
      return {"sdkVersion"};
    case ConfigKey::kIntegrationName:
      return {"integrationName"};
    case ConfigKey::kIntegrationVersion:
      return {"integrationVersion"};
    case ConfigKey::kRequestLibraryName:
      return {"requestLibraryName"};
    case ConfigKey::kRequestLibraryVersion:
      return {"requestLibraryVersion"};
    case ConfigKey::kOs:
      return {"os"};
    case ConfigKey::kOsVersion:
      return {"osVersion"};
    case ConfigKey::kArchitecture:
      return {"architecture"};
  }
  // Reached only by a value outside the enumeration, as each key returns above.
  return {};
}
constexpr auto kConfigSpec = zq_json::record_spec<config_field>("struct ClientConfig");

std::expected<ClientConfig, zq_json::Error> ReadClientConfig(zq_json::Reader& reader) {
  ClientConfig config;
  auto done = zq_json::read_record(
      reader, kConfigSpec, [&](ConfigKey field, zq_json::Reader& r) -> zq_json::Status {
        using enum ConfigKey;
        switch (field) {
          case kServiceAccountToken:
            return zq_json::read_string_into(r, config.service_account_token);
          case kProgrammingLanguage:
            return zq_json::read_string_into(r, config.programming_language);
          case kSdkVersion:
            return zq_json::read_string_into(r, config.sdk_version);
          case kIntegrationName:
            return zq_json::read_string_into(r, config.integration_name);
          case kIntegrationVersion:
            return zq_json::read_string_into(r, config.integration_version);
          case kRequestLibraryName:
            return zq_json::read_string_into(r, config.request_library_name);
          case kRequestLibraryVersion:
            return zq_json::read_string_into(r, config.request_library_version);
          case kOs:
            return zq_json::read_string_into(r, config.os);
          case kOsVersion:
            return zq_json::read_string_into(r, config.os_version);
          case kArchitecture:
            return zq_json::read_string_into(r, config.architecture);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return config;
}

}  // namespace

std::expected<ClientConfig, zq_json::Error> read_client_config(std::string_view text) {
  return zq_json::from_text(text, ReadClientConfig);
}

std::expected<void, ValidationErrors> IntegrationInfo::validate() const {
  // Returns at once, so an empty text gets this message alone.
  if (text_.empty()) {
    return std::unexpected(
        ValidationErrors::new_with_message("integration ", word_, " was not specified"));
  }
  ValidationErrors errors;
  // Counts bytes: 21 two-byte letters make 42 and exceed a name's limit of 40.
  if (text_.size() > limit_) {
    errors.add_error("integration ", word_, " was too long. Max allowed: ", limit_, " chars");
  }
  for (std::size_t i = 0; i < text_.size();) {
    const auto lead = static_cast<unsigned char>(text_[i]);
    std::size_t length = Utf8SequenceLength(lead);
    // A character cut off by the end of the text is taken as one byte, which keeps i from running
    // past the end.
    if (i + length > text_.size()) length = 1;
    // Looking at the first byte is enough, since the allowed characters are all single bytes. A
    // two-byte letter gives one message showing both bytes, not two messages.
    if (!IsAllowedIntegrationChar(lead)) {
      errors.add_error("integration ", word_, " contained unallowed char: '",
                       zq_opaque_types::OpaqueString(text_.substr(i, length)), "'");
    }
    i += length;
  }
  return zq_sdk_errors::to_result(std::move(errors));
}

std::expected<void, ValidationErrors> ClientConfig::validate() const {
  ValidationErrors errors;
  if (service_account_token.empty()) {
    errors.add_error("service account token was not specified");
  }
  // Not an else: an empty token lacks the prefix too and gets both messages.
  if (!service_account_token.view().starts_with(kServiceAccountTokenPrefix)) {
    errors.add_error("service account token had invalid format");
  }
  errors.add_errors_of(IntegrationInfo::Name(integration_name).validate());
  errors.add_errors_of(IntegrationInfo::Version(integration_version).validate());
  return zq_sdk_errors::to_result(std::move(errors));
}

}  // namespace zq_device::client_config
