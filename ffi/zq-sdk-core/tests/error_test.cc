/*
 * Checks the exact text that SDK errors display. The text is the prefix of the error's kind, where
 * it has one, followed by the text of the payload it carries. Expected strings are mostly spelled
 * out in full, so a change to a prefix or a payload message shows up here as a failure.
 */
#include "ffi/zq-sdk-core/error.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_sdk_core {
namespace {

using zq_sdk_errors::ValidationErrors;

// Three messages added in order, to show that they are joined as "a; b; c" without being sorted or
// merged.
ValidationErrors ThreeMessages() {
  ValidationErrors errors;
  errors.add_error("a");
  errors.add_error("b");
  errors.add_error("c");
  return errors;
}

// Two cases are easy to misread. A DecryptedItem error shows its payload text with no prefix at
// all. A parse failure wrapped in a resolve error shows both prefixes, outer one first, while the
// same failure held directly by ParseSecretReference shows only the inner one.
TEST(SdkErrorTest, DisplayIsPrefixThenPayloadText) {
  const std::string internal_prefix =
      "an internal error occurred, please contact Kestrelle at support@kestrelle.example or "
      "https://community.kestrelle.example: ";
  struct Case {
    Error error;
    std::string text;
  };
  const Case cases[] = {
      {Error::InvalidServiceAccountToken{zq_service_account_token_parser::Error::base64_decoding(
           {zq_encoding::DecodeErrorKind::InvalidSymbol, 3})},
       "invalid service account token, please make sure you provide a valid service account "
       "token as parameter:  service account token base64 decoding failed, please create "
       "another token"},
      {Error::Authentication{zq_q4_client::Error(zq_q4_client::Error::Kind::InvalidSessionHash)},
       "authentication error: invalid session hash error"},
      {Error::DecryptedItem{
           zq_decrypted_item_api::Error(zq_decrypted_item_api::Error::Kind::ItemNotFound)},
       "item couldn't be found"},
      {Error::ResolveSecretReference{
           zq_secret_reference::Error(zq_secret_reference::Error::Kind::NoVaultMatched)},
       "error resolving secret reference: no vault matched the secret reference query"},
      {Error::ParseSecretReference{zq_secret_reference::ParseError::InvalidPrefix},
       "the secret reference could not be parsed: secret reference is not prefixed with "
       "\"zq://\""},
      {Error::ResolveSecretReference{
           zq_secret_reference::Error::parse(zq_secret_reference::ParseError::InvalidPrefix)},
       "error resolving secret reference: the secret reference could not be parsed: secret "
       "reference is not prefixed with \"zq://\""},
      {Error::InvalidUserInput{
           ValidationErrors::new_with_message("the provided ID is not a valid UUID")},
       "invalid user input: encountered the following errors: the provided ID is not a valid "
       "UUID"},
      {Error::InvalidUserInput{ThreeMessages()},
       "invalid user input: encountered the following errors: a; b; c"},
      {Error::Internal{internal_messages::kInvalidClientId}, internal_prefix + "invalid client id"},
      {Error::Internal{internal_messages::kCouldNotDropClient},
       internal_prefix + "internal error: Could not drop SDK client. Invalid client ID"},
      {Error::Internal{internal_messages::kListVaults}, internal_prefix + "failed to list vaults"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
  }
}

// The two blanks are part of the text, so tidying the constant would change what callers see. The
// payload here differs in kind and position from the one in the table above, yet displays the same
// words: the decoding detail is not shown.
TEST(SdkErrorTest, TokenPrefixEndsWithColonAndTwoBlanks) {
  EXPECT_TRUE(kInvalidServiceAccountTokenPrefix.ends_with("parameter:  "));
  EXPECT_EQ(Error(Error::InvalidServiceAccountToken{
                      zq_service_account_token_parser::Error::base64_decoding(
                          {zq_encoding::DecodeErrorKind::InvalidLength, 0})})
                .to_string(),
            std::string(kInvalidServiceAccountTokenPrefix) +
                "service account token base64 decoding failed, please create another token");
}

// Compares against the prefix constant, which is enough here because the first test already spells
// that prefix out in full. What this table fixes is the wording of each message.
TEST(SdkErrorTest, FixedInternalTexts) {
  using namespace internal_messages;
  const std::pair<InternalMessage, std::string_view> texts[] = {
      {kSerializeClientId, "failed to serialize client id"},
      {kGenerateItemUuid, "failed to generate item uuid"},
      {kFieldOutsideSections, "field with no designation isn't part of any section"},
      {kVaultUuidMissing, "the vault uuid is not present"},
      {kVaultNameMissing, "the vault name is not present"},
      {kSerializeSecret, "failed to serialize secret"},
      {kSerializeItem, "failed to serialize item"},
      {kSerializeCreatedItem, "failed to serialize created item"},
      {kSerializeUpdatedItem, "failed to serialize updated item"},
      {kSerializeItemList, "failed to serialize list of items"},
  };
  for (const auto& [message, text] : texts) {
    EXPECT_EQ(Error(Error::Internal{message}).to_string(),
              std::string(kInternalPrefix) + std::string(text));
  }
}

}  // namespace
}  // namespace zq_sdk_core
