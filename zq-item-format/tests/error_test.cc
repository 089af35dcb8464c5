#include "zq-item-format/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq-item-format/patch_item_failed_reason.h"

namespace zq_item_format {
namespace {

TEST(PatchItemFailedReason, ConvertsOneToOneWithItsTexts) {
  using Service = zq_q4_patch_item_failure_reason::PatchItemFailedReason;
  struct Case {
    Service service;
    PatchItemFailedReason reason;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Service::ItemExpired, PatchItemFailedReason::ItemExpired, "item expired"},
      {Service::Validation, PatchItemFailedReason::Validation, "validation error"},
      {Service::Permission, PatchItemFailedReason::Permission,
       "you don't have the right permissions to execute this request"},
      {Service::Server, PatchItemFailedReason::Server, "server error"},
      {Service::IncorrectVersion, PatchItemFailedReason::IncorrectVersion,
       "incorrect item version"},
      {Service::FileNotFound, PatchItemFailedReason::FileNotFound, "file not found"},
      {Service::TooBig, PatchItemFailedReason::TooBig, "item is too big"},
      {Service::Internal, PatchItemFailedReason::Internal, "internal error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patch_item_failed_reason_from(c.service), c.reason) << c.text;
    std::string logged;
    format_loggable(logged, c.reason);
    EXPECT_EQ(logged, c.text);
  }
}

TEST(ItemFormatErrors, TextsHideTheirPayloads) {
  const auto json_error = zq_json::Error::custom("secret-looking detail");
  const zq_crypto::keychain::KeychainError keychain_error(
      zq_crypto::keychain::KeychainError::Kind::DecryptingAllKeysets);
  struct Case {
    Error error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Error::details_deserialization(json_error), "error when deserializing item details"},
      {Error::details_decryption(keychain_error), "error when decrypting item details"},
      {Error::overview_deserialization(json_error), "error when deserializing item overview"},
      {Error::overview_decryption(keychain_error), "error when decrypting item overview"},
      {Error::item_conversion("step"), "item conversion failed: step"},
      {Error::timestamp_conversion(), "timestamp conversion failed"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.log_text(), c.text);
    std::string formatted;
    c.error.format(formatted);
    EXPECT_EQ(formatted, c.text);
  }
  EXPECT_EQ(*cases[0].error.payload<zq_json::Error>(), json_error);
}

}  // namespace
}  // namespace zq_item_format
