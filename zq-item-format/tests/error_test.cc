/*
 * Builds errors through their factories and checks that the text names the failed step without the
 * wrapped cause, while the cause stays available to code through payload.
 */
#include "zq-item-format/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zq_item_format {
namespace {

TEST(ItemFormatErrors, TextsHideTheirPayloads) {
  // A marker that would show up in the compared text if the payload's message ever leaked into it.
  const auto json_error = zq_json::Error::custom("secret-looking detail");
  const zq_crypto::keychain::KeychainError keychain_error(
      zq_crypto::keychain::KeychainError::Kind::DecryptingAllKeysets);
  struct Case {
    Error error;
    std::string text;
  };
  // Only item_conversion puts its argument into the text: "step" becomes "item conversion failed:
  // step". Its argument should therefore be a fixed phrase, not item data.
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
    // format appends to the string it is given; starting from an empty one, the result must equal
    // log_text.
    std::string formatted;
    c.error.format(formatted);
    EXPECT_EQ(formatted, c.text);
  }
  // The cause is left out of the text but not dropped: asked for by its type, it comes back equal
  // to the one put in.
  EXPECT_EQ(*cases[0].error.payload<zq_json::Error>(), json_error);
}

}  // namespace
}  // namespace zq_item_format
