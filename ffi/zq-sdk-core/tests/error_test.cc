#include "ffi/zq-sdk-core/error.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_sdk_core {
namespace {

using zq_sdk_errors::ValidationErrors;

ValidationErrors ThreeMessages() {
  ValidationErrors errors;
  errors.add_error("a");
  errors.add_error("b");
  errors.add_error("c");
  return errors;
}

TEST(SdkErrorTest, DisplayIsPrefixThenPayloadText) {
  const std::string internal_prefix =
      "an internal error occurred, please contact Kestrelle at support@kestrelle.example or "
      "https://community.kestrelle.example: ";
  struct Case {
    Error error;
    std::string text;
  };
  const Case cases[] = {
      {Error::InvalidServiceAccountToken{
           {"service account token base64 decoding failed, please create another token"}},
       "invalid service account token, please make sure you provide a valid service account "
       "token as parameter:  service account token base64 decoding failed, please create "
       "another token"},
      {Error::Authentication{{"invalid session hash error"}},
       "authentication error: invalid session hash error"},
      {Error::DecryptedItem{{"item couldn't be found"}}, "item couldn't be found"},
      {Error::ResolveSecretReference{{"no vault matched the secret reference query"}},
       "error resolving secret reference: no vault matched the secret reference query"},
      {Error::ParseSecretReference{{"x"}}, "the secret reference could not be parsed: x"},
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

TEST(SdkErrorTest, TokenPrefixEndsWithColonAndTwoBlanks) {
  EXPECT_TRUE(kInvalidServiceAccountTokenPrefix.ends_with("parameter:  "));
  EXPECT_EQ(Error(Error::InvalidServiceAccountToken{{""}}).to_string(),
            kInvalidServiceAccountTokenPrefix);
}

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
