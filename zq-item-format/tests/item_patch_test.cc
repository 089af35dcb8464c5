/*
 * Checks the patch record that item_patch builds: its encrypted halves, its clear metadata and the
 * limits on its times. The tests start from the same two JSON texts, adjust the item's metadata
 * where needed and call item_patch. They then open the halves with the vault key, read the record
 * back with decrypt_item or write the patch out as JSON. The last test looks at serialize_item
 * directly, since the exact text comparison in the first one rests on its key order.
 */
#include "zq-item-format/item_patch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/json/writer.h"
#include "service-records/date_time.h"
#include "zq-item-format/decrypt_item.h"
#include "zq-item-format/item.h"
#include "zq-item-format/tests/test_keychain.h"

namespace zq_item_format {
namespace {

using testing::fixture_keychain;
using testing::fixture_vault;
using testing::item_of;
using testing::text_of;
using zq_q4_schema::categories::Category;
using zq_q4_schema::item::ItemState;
using zq_q4_types::vault::item::ItemPatch;

// Mixes ordinary keys with an unknown one and with list entries of the wrong shape, such as 42
// among the URLs and "not an app" among the apps. A reader that dropped or reordered any of them
// would break the exact comparison below.
constexpr std::string_view kOverview = R"({
  "title": "Bank", "ainfo": "someone", "unknownKey": 1,
  "sentrelExclusions": {"weak": true},
  "URLs": [{"u": "https://bank.example", "l": "web", "extra": true}, 42],
  "tags": ["money"], "ps": 80,
  "appIds": [{"id": "app", "name": "App", "type": "android"}, "not an app"],
  "locations": [{"n": "home", "k": "latlong", "v": {"lat": 1.5, "lon": 2.5}}, {"bad": 1}],
  "url": "https://legacy.example"
})";
// Carries an unknown key between known ones, and two history entries whose number is checked after
// the round trip.
constexpr std::string_view kDetails = R"({
  "password": "hunter2", "unknownDetailsKey": [1],
  "passwordHistory": [{"value": "old", "time": 20}, {"value": "older", "time": 10}],
  "fields": [{"value": "me", "designation": "username", "name": "user"}],
  "notesPlain": "note"
})";

// The compact text of a JSON text, keys in their order.
std::string text_of_json(std::string_view text) {
  // Parsing and writing again removes the line breaks and spaces of the literals above but keeps
  // the key order, so the texts can be compared exactly.
  return zq_json::to_string(zq_json::Value(testing::object_of(text)));
}

// Writes a list holding just this patch, so the text ends in "}]". value() throws if the patch
// cannot be written, so a test that expects writing to fail has to call the writer itself.
std::string written(const ItemPatch& patch) {
  return zq_q4_types::vault::item::write_item_patches(std::span(&patch, 1)).value();
}

// Opens with vault 0's key only; a blob sealed for another vault makes value() throw.
std::string open(const zq_crypto::jwe_b::JweB& blob) {
  return text_of(fixture_keychain().decrypt_jwe_b(blob, fixture_vault(0)).value());
}

TEST(ItemPatch, EncryptsTheWrittenHalvesWithTheVaultKey) {
  const auto item = item_of(kOverview, kDetails);
  auto patch = item_patch(fixture_keychain(), fixture_vault(0), item);
  ASSERT_TRUE(patch.has_value()) << patch.error().log_text();

  // A stored item is written back exactly as it was read: every key in its
  // place, unknown ones and the ones the model reads but does not write
  // included.
  EXPECT_EQ(open(patch->enc_overview), text_of_json(kOverview));
  EXPECT_EQ(open(patch->enc_details), text_of_json(kDetails));

  // The key's id is stated in the patch and in each of its blobs, and all three have to name the
  // key the vault uses for encrypting.
  const auto vault_key_id =
      fixture_keychain().get_vault_encryption_key(fixture_vault(0))->get().kid();
  EXPECT_EQ(patch->encrypted_by, vault_key_id);
  EXPECT_EQ(patch->enc_overview.kid, vault_key_id);
  EXPECT_EQ(patch->enc_details.kid, vault_key_id);
  // The nonce is 12 bytes, or 96 bits, long.
  EXPECT_EQ(patch->enc_overview.iv->size(), 12u);
}

// A round trip through decrypt_item: what the patch stores must give back the same metadata and
// contents.
TEST(ItemPatch, OverviewAndDetailsReadBackIntoTheSameItem) {
  const auto item = item_of(kOverview, kDetails);
  auto patch = item_patch(fixture_keychain(), fixture_vault(0), item).value();

  // Recasts the patch as the record type that decrypt_item reads. Every value comes from the patch
  // except changer_uuid, which is filled with a fixed user.
  zq_q4_types::vault::item::VaultItemData<zq_q4_types::vault::item::Details> record{
      .uuid = patch.uuid,
      .created_at = patch.created_at,
      .updated_at = patch.updated_at,
      .trashed = patch.trashed,
      .template_uuid = patch.template_uuid,
      .fave_index = patch.fave_index,
      .changer_uuid = zq_uuid::Uuid<zq_uuid::User>("user"),
      .item_version = patch.item_version,
      .enc_overview = patch.enc_overview,
      .extra = {.enc_details = patch.enc_details},
  };
  auto read = decrypt_item(fixture_keychain(), fixture_vault(0), record);
  ASSERT_TRUE(read.has_value()) << read.error().log_text();
  EXPECT_EQ(read->metadata.uuid, item.metadata.uuid);
  EXPECT_EQ(read->metadata.category, item.metadata.category);
  EXPECT_EQ(read->metadata.created_at, item.metadata.created_at);
  EXPECT_EQ(read->metadata.updated_at, item.metadata.updated_at);
  EXPECT_EQ(read->metadata.version, item.metadata.version);
  EXPECT_EQ(read->overview.title(), "Bank");
  // The list has two entries: the object is read as a URL, while 42 is kept aside as unrecognized
  // and compared in the next check.
  EXPECT_EQ(read->overview.urls().size(), 1u);
  EXPECT_EQ(read->overview.unrecognized_urls(), item.overview.unrecognized_urls());
  EXPECT_EQ(read->overview.ainfo(), "someone");
  EXPECT_EQ(read->details.password(), "hunter2");
  EXPECT_EQ(read->details.password_history().size(), 2u);
  EXPECT_EQ(read->details.notes_plain(), "note");
}

// Each case edits a fresh item and then checks the patch, its written JSON or both. Cases with an
// empty edit show what item_of supplies: an active login item that is not a favourite.
TEST(ItemPatch, CarriesTheItemsClearMetadata) {
  struct Case {
    std::string name;
    std::function<void(zq_model_item::Item&)> edit;
    std::function<void(const ItemPatch&, const std::string& written)> check;
  };
  // The favourite cases together give the rule for the index: a favourite keeps its stored index
  // if the record can hold it and gets 1000 otherwise, and an item that is not a favourite gets 0
  // whatever index it still has.
  const std::vector<Case> cases = {
      {"favourite", [](auto& item) { item.metadata.favorite = true; },
       [](const ItemPatch& patch, const std::string& text) {
         EXPECT_EQ(patch.fave_index, 1000);
         EXPECT_NE(text.find(R"("faveIndex":1000)"), std::string::npos) << text;
       }},
      {"favourite index kept as read",
       [](auto& item) {
         item.metadata.favorite = true;
         item.metadata.favorite_index = 3;
       },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.fave_index, 3); }},
      {"favourite index the record cannot carry",
       [](auto& item) {
         item.metadata.favorite = true;
         // 2^40 is 1099511627776, and its low 32 bits are all zero. Merely cutting it down to 32
         // bits would give 0, the value of an item that is not a favourite, so the fallback to
         // 1000 keeps the flag intact.
         item.metadata.favorite_index = std::int64_t{1} << 40;
       },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.fave_index, 1000); }},
      {"favourite index of an item no longer a favourite",
       [](auto& item) { item.metadata.favorite_index = 3; },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.fave_index, 0); }},
      {"not a favourite", [](auto&) {},
       [](const ItemPatch& patch, const std::string& text) {
         // An index of 0 and an empty list of file references are left out of the JSON altogether,
         // not written as 0 or [].
         EXPECT_EQ(patch.fave_index, 0);
         EXPECT_EQ(text.find("faveIndex"), std::string::npos) << text;
         EXPECT_EQ(text.find("fileReferences"), std::string::npos) << text;
       }},
      {"file references kept as read",
       [](auto& item) {
         item.metadata.file_references = {{zq_uuid::Uuid<zq_uuid::File>("f1"), "s1"},
                                          {zq_uuid::Uuid<zq_uuid::File>("f2"), "s2"}};
       },
       [](const ItemPatch&, const std::string& text) {
         // Matching the end of the text checks more than the references and their order: it also
         // fixes fileReferences as the patch's last member, followed only by the brackets that
         // close the list, the patch and the outer array.
         EXPECT_TRUE(text.ends_with(R"(,"fileReferences":[{"fileId":"f1","signature":"s1"},)"
                                    R"({"fileId":"f2","signature":"s2"}]}])"))
             << text;
       }},
      {"active", [](auto&) {},
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.trashed, "N"); }},
      {"trashed", [](auto& item) { item.metadata.state = ItemState::Trashed; },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.trashed, "Y"); }},
      {"deleted", [](auto& item) { item.metadata.state = ItemState::Deleted; },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.trashed, "D"); }},
      {"custom category", [](auto& item) { item.metadata.category = Category::custom("C42"); },
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.template_uuid.text(), "C42"); }},
      {"login category", [](auto&) {},
       [](const ItemPatch& patch, auto&) { EXPECT_EQ(patch.template_uuid.text(), "001"); }},
      {"identity and version", [](auto& item) { item.metadata.version = 17; },
       [](const ItemPatch& patch, auto&) {
         EXPECT_EQ(patch.uuid.text(), "itemaaaaaaaaaaaaaaaaaaaaaa");
         EXPECT_EQ(patch.item_version, 17);
       }},
      {"times",
       [](auto& item) {
         item.metadata.created_at = 0;
         // The last second of the year 9999 and so the largest time accepted; one second more is a
         // failure case below.
         item.metadata.updated_at = 253402300799;
       },
       [](const ItemPatch& patch, const std::string& text) {
         EXPECT_EQ(patch.created_at.unix_seconds(), 0);
         EXPECT_EQ(patch.updated_at.unix_seconds(), 253402300799);
         EXPECT_NE(text.find(R"("createdAt":"1970-01-01T00:00:00Z")"), std::string::npos) << text;
         EXPECT_NE(text.find(R"("updatedAt":"9999-12-31T23:59:59Z")"), std::string::npos) << text;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's edit cannot carry over into the next.
    auto item = item_of(kOverview, kDetails);
    c.edit(item);
    auto patch = item_patch(fixture_keychain(), fixture_vault(0), item);
    ASSERT_TRUE(patch.has_value()) << patch.error().log_text();
    c.check(*patch, written(*patch));
  }
}

// Covers a step that fails for lack of a key and times just outside each end of the accepted
// range.
TEST(ItemPatch, Failures) {
  struct Case {
    std::string name;
    std::function<void(zq_model_item::Item&)> edit;
    zq_uuid::Uuid<zq_uuid::Vault> vault;
    Error::Kind kind;
    std::string message;
  };
  // Both times miss the range by a single second: 253402300799 and -377705116800 are accepted by
  // other tests here. A vault without a key fails in the first conversion, so the message names
  // the step from model item to core vault item.
  const std::vector<Case> cases = {
      {"vault without a key", [](auto&) {}, zq_uuid::Uuid<zq_uuid::Vault>("nokeyvault"),
       Error::Kind::ItemConversion,
       "item conversion failed: conversion from model item to core vault item failed"},
      {"creation after the year 9999", [](auto& item) { item.metadata.created_at = 253402300800; },
       fixture_vault(0), Error::Kind::TimestampConversion, "timestamp conversion failed"},
      {"update before the year -9999", [](auto& item) { item.metadata.updated_at = -377705116801; },
       fixture_vault(0), Error::Kind::TimestampConversion, "timestamp conversion failed"},
  };
  for (const auto& c : cases) {
    auto item = item_of(kOverview, kDetails);
    c.edit(item);
    auto patch = item_patch(fixture_keychain(), c.vault, item);
    ASSERT_FALSE(patch.has_value()) << c.name;
    EXPECT_EQ(patch.error().kind(), c.kind) << c.name;
    EXPECT_EQ(patch.error().log_text(), c.message) << c.name;
  }
}

// The patch accepts a wider range of times than its JSON form, so a patch that was built
// successfully can still fail to be written. Callers have to check the writer's result as well.
TEST(ItemPatch, TimesBeforeTheYearZeroConvertButDoNotWrite) {
  auto item = item_of(kOverview, kDetails);
  // The first second of the year -9999, the smallest time item_patch takes.
  item.metadata.created_at = -377705116800;
  auto patch = item_patch(fixture_keychain(), fixture_vault(0), item);
  ASSERT_TRUE(patch.has_value()) << patch.error().log_text();
  EXPECT_FALSE(zq_q4_types::vault::item::write_item_patches(std::span(&*patch, 1)).has_value());
}

// Sealing the same item twice must use a fresh nonce for each half, which changes the ciphertext
// but not the text inside.
TEST(ItemPatch, TwoPatchesOfOneItemDifferOnlyInTheirCiphertexts) {
  const auto item = item_of(kOverview, kDetails);
  auto first = item_patch(fixture_keychain(), fixture_vault(0), item).value();
  auto second = item_patch(fixture_keychain(), fixture_vault(0), item).value();
  EXPECT_NE(first.enc_overview.iv, second.enc_overview.iv);
  EXPECT_NE(first.enc_overview.data, second.enc_overview.data);
  EXPECT_NE(first.enc_details.iv, second.enc_details.iv);
  EXPECT_EQ(open(first.enc_overview), open(second.enc_overview));
  EXPECT_EQ(open(first.enc_details), open(second.enc_details));

  // With the ciphertexts made equal, the written patches have to match completely, so nothing else
  // in a patch varies from call to call.
  second.enc_overview = first.enc_overview;
  second.enc_details = first.enc_details;
  EXPECT_EQ(written(first), written(second));
}

TEST(SerializeItem, ItemsReadKeepTheirKeysInOrder) {
  // Lists the keys in the object's own iteration order, which is what the comparison is about.
  auto keys_of = [](const zq_json::Object& object) {
    std::vector<std::string> keys;
    for (const auto& member : object) keys.emplace_back(member.key);
    return keys;
  };
  auto item = item_of(kOverview, kDetails);
  // The pair holds the overview's object first and the details' object second.
  auto objects = item::serialize_item(item);
  // "unknownKey" stays third, between "ainfo" and "sentrelExclusions", and is not moved behind the
  // keys the model knows.
  EXPECT_EQ(keys_of(objects.first),
            (std::vector<std::string>{"title", "ainfo", "unknownKey", "sentrelExclusions", "URLs",
                                      "tags", "ps", "appIds", "locations", "url"}));
  EXPECT_EQ(keys_of(objects.second),
            (std::vector<std::string>{"password", "unknownDetailsKey", "passwordHistory", "fields",
                                      "notesPlain"}));
}

}  // namespace
}  // namespace zq_item_format
