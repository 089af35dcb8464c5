/*
 * Follows an item through its storage forms: from the model to a CoreVaultItem, on to an encrypted
 * blob and then to an item row. The details are sealed in the first step, while the overview stays
 * clear until encrypt, which is why the two steps can fail separately. The second test makes only
 * the later step fail.
 */
#include "zq-item-format/core_vault_item.h"

#include <gtest/gtest.h>

#include <variant>

#include "zq-item-format/tests/test_keychain.h"

namespace zq_item_format::core_vault_item {
namespace {

using testing::fixture_keychain;
using testing::fixture_vault;
using testing::item_of;
using zq_q4_schema::categories::Category;

// Trashed, favourite and a custom category are chosen because they differ from the row's defaults
// of Active and false, so a value lost on the way would show.
TEST(CoreVaultItem, CarriesTheMetadataThroughEveryForm) {
  auto item = item_of(R"({"title":"T"})", R"({"password":"p"})");
  item.metadata.favorite = true;
  item.metadata.state = zq_q4_schema::item::ItemState::Trashed;
  item.metadata.category = Category::custom("C1");

  auto core = CoreVaultItem::new_from_model(fixture_keychain(), fixture_vault(1), item);
  ASSERT_TRUE(core.has_value());
  // Readable without a key, as the overview is not yet encrypted in this form.
  EXPECT_EQ(testing::text_of(core->overview), R"({"title":"T"})");
  EXPECT_EQ(core->metadata.item_id, item.metadata.uuid);
  EXPECT_EQ(core->metadata.template_id.text(), "C1");
  EXPECT_EQ(core->metadata.vault_id, fixture_vault(1));
  EXPECT_EQ(core->metadata.created_at, item.metadata.created_at);
  EXPECT_EQ(core->metadata.updated_at, item.metadata.updated_at);
  // The flag is a number in this form and becomes a bool again in the row.
  EXPECT_EQ(core->metadata.favorite, 1);

  auto blob = core->encrypt(fixture_keychain());
  ASSERT_TRUE(blob.has_value());
  // The sealed details are passed on as they are; sealing them again under a fresh nonce would
  // give a different blob.
  EXPECT_EQ(blob->encrypted_details, core->encrypted_details);
  EXPECT_EQ(
      testing::text_of(
          fixture_keychain().decrypt_jwe_b(blob->encrypted_overview, fixture_vault(1)).value()),
      R"({"title":"T"})");

  auto row = blob->to_item_row();
  ASSERT_TRUE(row.has_value());
  // Parsed back before comparing, so the check does not depend on how the row's JSON text is laid
  // out.
  EXPECT_EQ(zq_crypto::jwe_b::JweB::from_json(row->overview).value(), blob->encrypted_overview);
  EXPECT_EQ(zq_crypto::jwe_b::JweB::from_json(row->details).value(), blob->encrypted_details);
  EXPECT_EQ(row->category, Category::custom("C1"));
  EXPECT_EQ(row->item_id, item.metadata.uuid);
  EXPECT_EQ(row->state, zq_q4_schema::item::ItemState::Trashed);
  EXPECT_TRUE(row->favorite);
}

TEST(CoreVaultItem, EncryptingForAVaultWithoutAKeyFails) {
  auto core = CoreVaultItem::new_from_model(fixture_keychain(), fixture_vault(0),
                                            item_of(R"({})", R"({})"));
  ASSERT_TRUE(core.has_value());
  // Changed only after the details were sealed with a vault that has a key. The missing key is
  // therefore first noticed when encrypt seals the overview for metadata.vault_id.
  core->metadata.vault_id = zq_uuid::Uuid<zq_uuid::Vault>("unknown");
  auto blob = core->encrypt(fixture_keychain());
  ASSERT_FALSE(blob.has_value());
  // get_if gives null when the cause holds another type, hence the check before it is
  // dereferenced.
  const auto* cause = std::get_if<zq_crypto::keychain::KeychainError>(&blob.error().cause);
  ASSERT_NE(cause, nullptr);
  EXPECT_EQ(cause->kind(), zq_crypto::keychain::KeychainError::Kind::UnknownVault);
}

}  // namespace
}  // namespace zq_item_format::core_vault_item
