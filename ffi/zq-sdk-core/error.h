#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/opaque/opaque_string.h"
#include "sdk-errors/validation.h"
#include "zq-decrypted-item-api/error.h"
#include "zq-q4-client/error.h"
#include "zq-secret-reference/error.h"
#include "zq-secret-reference/secret_reference.h"
#include "zq-service-account-token-parser/error.h"

namespace zq_sdk_core {

// The inner errors that the SDK error wraps, each printed through its
// loggable text.
using TokenParserError = zq_service_account_token_parser::Error;
using ServiceClientError = zq_q4_client::Error;
using DecryptedItemError = zq_decrypted_item_api::Error;
using SecretReferenceError = zq_secret_reference::Error;
using SecretReferenceParseError = zq_secret_reference::ParseError;

// One of the fixed texts of an internal failure. It can only be made from a
// constant, so no run-time text (and no secret) can reach the message.
class InternalMessage {
 public:
  consteval explicit InternalMessage(const char* text) : text_(text) {}
  std::string_view text() const { return text_; }
  bool operator==(const InternalMessage&) const = default;

 private:
  std::string_view text_;
};

namespace internal_messages {
inline constexpr InternalMessage kInvalidClientId{"invalid client id"};
inline constexpr InternalMessage kCouldNotDropClient{
    "internal error: Could not drop SDK client. Invalid client ID"};
inline constexpr InternalMessage kSerializeClientId{"failed to serialize client id"};
inline constexpr InternalMessage kGenerateItemUuid{"failed to generate item uuid"};
inline constexpr InternalMessage kFieldOutsideSections{
    "field with no designation isn't part of any section"};
inline constexpr InternalMessage kVaultUuidMissing{"the vault uuid is not present"};
inline constexpr InternalMessage kVaultNameMissing{"the vault name is not present"};
inline constexpr InternalMessage kSerializeSecret{"failed to serialize secret"};
inline constexpr InternalMessage kSerializeItem{"failed to serialize item"};
inline constexpr InternalMessage kSerializeCreatedItem{"failed to serialize created item"};
inline constexpr InternalMessage kSerializeUpdatedItem{"failed to serialize updated item"};
inline constexpr InternalMessage kSerializeItemList{"failed to serialize list of items"};
inline constexpr InternalMessage kListVaults{"failed to list vaults"};
}  // namespace internal_messages

// Message prefixes, written before the payload's loggable text.
inline constexpr std::string_view kInvalidServiceAccountTokenPrefix =
    "invalid service account token, please make sure you provide a valid service account "
    "token as parameter:  ";
inline constexpr std::string_view kAuthenticationPrefix = "authentication error: ";
inline constexpr std::string_view kResolveSecretReferencePrefix =
    "error resolving secret reference: ";
inline constexpr std::string_view kParseSecretReferencePrefix =
    "the secret reference could not be parsed: ";
inline constexpr std::string_view kInvalidUserInputPrefix = "invalid user input: ";
inline constexpr std::string_view kInternalPrefix =
    "an internal error occurred, please contact Kestrelle at support@kestrelle.example or "
    "https://community.kestrelle.example: ";

// The SDK core's one error. Its display text is the message the host reads:
// the variant's prefix, then the payload's loggable text, formatted when the
// message is displayed. DecryptedItem has no prefix.
class Error {
 public:
  struct InvalidServiceAccountToken {
    TokenParserError error;
  };
  struct Authentication {
    ServiceClientError error;
  };
  struct DecryptedItem {
    DecryptedItemError error;
  };
  struct ResolveSecretReference {
    SecretReferenceError error;
  };
  struct ParseSecretReference {
    SecretReferenceParseError error;
  };
  struct InvalidUserInput {
    zq_sdk_errors::ValidationErrors errors;
  };
  struct Internal {
    InternalMessage message;
  };

  using Variant =
      std::variant<InvalidServiceAccountToken, Authentication, DecryptedItem,
                   ResolveSecretReference, ParseSecretReference, InvalidUserInput, Internal>;

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> Error(
      Alternative&& alternative)  // NOLINT(google-explicit-constructor): a variant's value
      : variant_(std::forward<Alternative>(alternative)) {}

  const Variant& variant() const { return variant_; }

  // The display text, for the host: a wiping text, since a refusal of
  // host input may name item data (InvalidUserInput).
  zq_opaque_types::OpaqueString text() const;
  // Appends the display text to `out` (the loggable form, for tests and
  // logs).
  void format(std::string& out) const;
  std::string to_string() const;

 private:
  Variant variant_;
};

}  // namespace zq_sdk_core
