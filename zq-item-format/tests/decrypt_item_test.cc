/*
 * Checks how encrypted items are opened: the overview and details on their own, then a whole
 * record with its clear metadata. Most blobs are sealed here with the fixture keychain, for vault
 * 0 unless a test asks for another, and one comes from the account fixture. The failure tests keep
 * two stages apart, decrypting and reading the JSON, each with its own error kind and text for
 * either half.
 */
#include "zq-item-format/decrypt_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq-item-format/tests/test_keychain.h"

namespace zq_item_format {
namespace {

using testing::fixture_keychain;
using testing::fixture_vault;
using zq_crypto::jwe_b::JweB;

// Seals the text's bytes for the fixture vault with this index. value() throws if sealing fails,
// so a broken fixture stops the test instead of handing on an empty result. The span borrows the
// text and is not kept past the call.
JweB sealed(std::string_view text, std::size_t vault = 0) {
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return fixture_keychain().encrypt_with_vault_key(bytes, fixture_vault(vault)).value();
}

const zq_uuid::Uuid<zq_uuid::Item> kItem("item");

// Each half goes through its own function; only the one for the overview takes the item's id.
TEST(DecryptItem, ReadsTheHalvesIntoTheModel) {
  auto overview = decrypt_overview(fixture_keychain(), fixture_vault(0), kItem,
                                   sealed(R"({"title":"T","tags":["a"]})"));
  ASSERT_TRUE(overview.has_value()) << overview.error().log_text();
  EXPECT_EQ(overview->title(), "T");
  EXPECT_EQ(overview->tags(), zq_model_item::Tags{"a"});

  auto details = decrypt_details(fixture_keychain(), fixture_vault(0),
                                 sealed(R"({"password":"p","notesPlain":"n"})"));
  ASSERT_TRUE(details.has_value()) << details.error().log_text();
  EXPECT_EQ(details->password(), "p");
  EXPECT_EQ(details->notes_plain(), "n");
}

TEST(DecryptItem, OpensAnItemSealedByAnIndependentImplementation) {
  // The fixture's items were sealed by the Python fixture script.
  const auto& fixture_item = testing::account()["items"][0];
  // The same blob serves as overview and as details below, so its JSON carries both a title and
  // notesPlain, and each reader picks out its own key.
  const auto blob = zq_crypto::testing::jwe(fixture_item["jwe"]);
  const zq_uuid::Uuid<zq_uuid::Vault> vault(fixture_item["vault"].get<std::string>());
  auto overview = decrypt_overview(fixture_keychain(), vault, kItem, blob);
  ASSERT_TRUE(overview.has_value()) << overview.error().log_text();
  EXPECT_EQ(overview->title(), "item in " + vault.text());
  auto details = decrypt_details(fixture_keychain(), vault, blob);
  ASSERT_TRUE(details.has_value());
  // The UTF-8 bytes of "été", which checks that text beyond ASCII comes through sealing and
  // parsing unchanged.
  EXPECT_EQ(details->notes_plain(), "\xc3\xa9t\xc3\xa9");
}

// Every blob is tried as overview and as details. The first three decrypt and then fail as JSON,
// the last fails before its text is ever read.
TEST(DecryptItem, Failures) {
  struct Case {
    std::string name;
    JweB blob;
    Error::Kind overview_kind;
    std::string overview_message;
    Error::Kind details_kind;
    std::string details_message;
  };
  // "{} {}" shows that text after a complete object is refused, not ignored. The last blob holds a
  // valid "{}", so only the key of the wrong vault can make it fail.
  const std::vector<Case> cases = {
      {"not JSON", sealed("{\"title\":"), Error::Kind::ItemOverviewDeserialization,
       "error when deserializing item overview", Error::Kind::ItemDetailsDeserialization,
       "error when deserializing item details"},
      {"not an object", sealed("[1, 2]"), Error::Kind::ItemOverviewDeserialization,
       "error when deserializing item overview", Error::Kind::ItemDetailsDeserialization,
       "error when deserializing item details"},
      {"trailing text", sealed("{} {}"), Error::Kind::ItemOverviewDeserialization,
       "error when deserializing item overview", Error::Kind::ItemDetailsDeserialization,
       "error when deserializing item details"},
      {"sealed for another vault", sealed("{}", 1), Error::Kind::ItemOverviewDecryption,
       "error when decrypting item overview", Error::Kind::ItemDetailsDecryption,
       "error when decrypting item details"},
  };
  for (const auto& c : cases) {
    auto overview = decrypt_overview(fixture_keychain(), fixture_vault(0), kItem, c.blob);
    ASSERT_FALSE(overview.has_value()) << c.name;
    EXPECT_EQ(overview.error().kind(), c.overview_kind) << c.name;
    // The text names the step alone, without the parser's or keychain's own message.
    EXPECT_EQ(overview.error().log_text(), c.overview_message) << c.name;

    auto details = decrypt_details(fixture_keychain(), fixture_vault(0), c.blob);
    ASSERT_FALSE(details.has_value()) << c.name;
    EXPECT_EQ(details.error().kind(), c.details_kind) << c.name;
    EXPECT_EQ(details.error().log_text(), c.details_message) << c.name;
  }
}

// A vault missing from the keychain gives the same text as a blob sealed for another vault, so the
// log text does not tell the two apart.
TEST(DecryptItem, UnknownVaultFailsDecryption) {
  auto overview = decrypt_overview(fixture_keychain(), zq_uuid::Uuid<zq_uuid::Vault>("other"),
                                   kItem, sealed("{}"));
  ASSERT_FALSE(overview.has_value());
  EXPECT_EQ(overview.error().log_text(), "error when decrypting item overview");
}

// Builds a stored record around the two blobs with fixed metadata. Its values are picked to need
// converting: fractional times, an offset, a template id without a named category and a favourite
// index.
zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details> record_of(JweB overview,
                                                                                     JweB details) {
  using zq_q4_types::date_time::OffsetDateTime;
  // The update time is -5 s plus half a second, that is -4.5, which rounds down to -5 where
  // cutting off the fraction would give -4. The creation time keeps its 100 s: the one-hour offset
  // does not shift it and the 999999999 ns do not round it up.
  return {
      .uuid = zq_uuid::Uuid<zq_uuid::Item>("item"),
      .created_at = OffsetDateTime::from_unix(100, 999999999, 3600).value(),
      .updated_at = OffsetDateTime::from_unix(-5, 500000000).value(),
      .trashed = "N",
      .template_uuid = zq_uuid::Uuid<zq_uuid::Template>("zzz"),
      .fave_index = 7,
      .changer_uuid = zq_uuid::Uuid<zq_uuid::User>("user"),
      .item_version = 9,
      .enc_overview = std::move(overview),
      .extra = {.enc_details = std::move(details)},
  };
}

// Shows what the conversion derives: trashed "N" becomes Active, and the index 7 both sets the
// favourite flag and is kept as the index.
TEST(DecryptItem, BuildsTheItemsMetadataFromTheRecord) {
  auto item = decrypt_item(fixture_keychain(), fixture_vault(0),
                           record_of(sealed(R"({"title":"T"})"), sealed(R"({"password":"p"})")));
  ASSERT_TRUE(item.has_value()) << item.error().log_text();
  EXPECT_EQ(item->metadata.uuid.text(), "item");
  // "zzz" matches no built-in category, so the id is carried along as a custom one.
  EXPECT_EQ(item->metadata.category, zq_q4_schema::categories::Category::custom("zzz"));
  EXPECT_EQ(item->metadata.created_at, 100);
  EXPECT_EQ(item->metadata.updated_at, -5);  // whole seconds, rounded down
  EXPECT_EQ(item->metadata.version, 9);
  EXPECT_TRUE(item->metadata.favorite);
  EXPECT_EQ(item->metadata.favorite_index, 7);
  EXPECT_EQ(item->metadata.state, zq_q4_schema::item::ItemState::Active);
  EXPECT_EQ(item->overview.title(), "T");
  EXPECT_EQ(item->details.password(), "p");
}

// When both halves are bad, the caller sees the details error. The overview's error appears only
// once the details have opened, as the second record shows with valid details and an overview
// sealed for vault 1.
TEST(DecryptItem, DetailsAreOpenedBeforeTheOverview) {
  auto both_bad =
      decrypt_item(fixture_keychain(), fixture_vault(0), record_of(sealed("[]"), sealed("[]")));
  ASSERT_FALSE(both_bad.has_value());
  EXPECT_EQ(both_bad.error().log_text(), "error when deserializing item details");

  auto overview_bad =
      decrypt_item(fixture_keychain(), fixture_vault(0), record_of(sealed("{}", 1), sealed("{}")));
  ASSERT_FALSE(overview_bad.has_value());
  EXPECT_EQ(overview_bad.error().log_text(), "error when decrypting item overview");
}

}  // namespace
}  // namespace zq_item_format
