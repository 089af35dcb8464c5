#include "service-records/vault_item.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "foundation/json/read.h"

namespace zq_q4_types::vault::item {
namespace {

using zq_q4_client::routes::vault::VaultItemsOverviewsResponse;
using zq_q4_patch_item_failure_reason::PatchItemFailedReason;
using ListedItem = VaultItemData<std::monostate>;
using DetailedItem = VaultItemData<Details>;

const std::string kOverview =
    R"({"cty":"b5+jwk+json","kid":"vk","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":"AAAA"})";
const std::string kDetails = R"({"cty":"b5+jwk+json","kid":"vk","enc":"A256GCM","data":"AQID"})";

// An item object with the required keys, then `extra`.
std::string item_json(const std::string& extra = "") {
  return R"({"uuid":"i1","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T12:55:01+01:00",)"
         R"("templateUuid":"001","changerUuid":"u1","itemVersion":7,"encOverview":)" +
         kOverview + extra + "}";
}

template <class Record>
std::string outcome(const std::string& json) {
  auto record = zq_json::from_text(json, Record::deserialize);
  return record ? "ok" : std::string(record.error().message());
}

using zq_q4_client::routes::vault::ListedItemRecords;

TEST(VaultItemDataTest, ReadsWithDefaults) {
  auto item = zq_json::from_text(item_json(), ListedItem::deserialize);
  ASSERT_TRUE(item.has_value()) << item.error().to_string().view();
  EXPECT_EQ(item->uuid.text(), "i1");
  EXPECT_EQ(item->created_at.unix_seconds(), 1797422101);
  EXPECT_EQ(item->updated_at.unix_seconds(), 1797422101);
  EXPECT_EQ(item->updated_at.offset_seconds(), 3600);
  EXPECT_EQ(item->trashed, "");
  EXPECT_EQ(item->template_uuid.text(), "001");
  EXPECT_EQ(item->fave_index, 0);
  EXPECT_EQ(item->changer_uuid.text(), "u1");
  EXPECT_EQ(item->item_version, 7);
  EXPECT_EQ(item->enc_overview.iv,
            (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

  auto detailed = zq_json::from_text(
      item_json(R"(,"trashed":"Q","faveIndex":-9223372036854775808,"encDetails":)" + kDetails),
      DetailedItem::deserialize);
  ASSERT_TRUE(detailed.has_value()) << detailed.error().to_string().view();
  EXPECT_EQ(detailed->trashed, "Q");
  EXPECT_EQ(detailed->fave_index, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(detailed->extra.enc_details.data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(VaultItemDataTest, SingleItemKeepsItsFileReferences) {
  auto detailed = zq_json::from_text(
      item_json(R"(,"fileReferences":[{"fileId":"f1","signature":"s\"1","size":3},)"
                R"(["f2","s2"]],"encDetails":)" +
                kDetails),
      DetailedItem::deserialize);
  ASSERT_TRUE(detailed.has_value()) << detailed.error().to_string().view();
  EXPECT_EQ(detailed->extra.file_references,
            (std::vector<FileReference>{{zq_uuid::Uuid<zq_uuid::File>("f1"), "s\"1"},
                                        {zq_uuid::Uuid<zq_uuid::File>("f2"), "s2"}}));
  auto without =
      zq_json::from_text(item_json(R"(,"encDetails":)" + kDetails), DetailedItem::deserialize);
  ASSERT_TRUE(without.has_value());
  EXPECT_TRUE(without->extra.file_references.empty());
}

TEST(VaultItemDataTest, Outcomes) {
  struct Case {
    std::string json;
    std::string listed;    // as VaultItemData<()>
    std::string detailed;  // as VaultItemData<Details>
  };
  const std::string details = R"(,"encDetails":)" + kDetails;
  const Case cases[] = {
      {item_json(details), "ok", "ok"},
      {item_json(details + R"(,"other":{"a":[1,2,{"b":null}]})"), "ok", "ok"},
      {item_json(), "ok", "missing field `encDetails`"},
      // Items of a list ignore whatever "encDetails" holds.
      {item_json(R"(,"encDetails":5)"), "ok", "invalid type: integer `5`, expected struct JweB"},
      {item_json(R"(,"encDetails":{"cty":"x"})"), "ok", "missing field `kid`"},
      {item_json(details + details), "ok", "duplicate field `encDetails`"},
      {item_json(R"(,"encDetails":{"cty":"x"})" + details), "ok", "missing field `kid`"},
      // File references: only the single-item record reads them.
      {item_json(details + R"(,"fileReferences":null)"), "ok", "ok"},
      {item_json(details + R"(,"fileReferences":[])"), "ok", "ok"},
      {item_json(details + R"(,"fileReferences":5)"), "ok",
       "invalid type: integer `5`, expected a sequence"},
      {item_json(details + R"(,"fileReferences":[{"fileId":"f"}])"), "ok",
       "missing field `signature`"},
      {item_json(details + R"(,"fileReferences":[],"fileReferences":[])"), "ok",
       "duplicate field `fileReferences`"},
      {item_json(R"(,"trashed":null)"), "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {item_json(R"(,"faveIndex":null)"), "invalid type: null, expected i64",
       "invalid type: null, expected i64"},
      {item_json(R"(,"faveIndex":1.5)"), "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected i64"},
      {item_json(R"(,"itemVersion":1)"), "duplicate field `itemVersion`",
       "duplicate field `itemVersion`"},
      {R"({"createdAt":"2026-12-16T11:55:01Z"})", "missing field `uuid`", "missing field `uuid`"},
      // Missing required keys come before the details.
      {R"({"uuid":"i","encDetails":1,"encDetails":2})", "missing field `createdAt`",
       "missing field `createdAt`"},
      {R"({"uuid":"i","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T11:55:01Z",)"
       R"("changerUuid":"u"})",
       "missing field `templateUuid`", "missing field `templateUuid`"},
      {R"({"uuid":"i","createdAt":"2026-12-16 11:55:01Z"})",
       "invalid RFC 3339 date-time: expected 'T' after the date",
       "invalid RFC 3339 date-time: expected 'T' after the date"},
      {R"({"uuid":"i","itemVersion":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"uuid":null})", "invalid type: null, expected a string",
       "invalid type: null, expected a string"},
      {R"(["i1"])", "invalid type: sequence, expected struct VaultItemData",
       "invalid type: sequence, expected struct VaultItemData"},
      {"null", "invalid type: null, expected struct VaultItemData",
       "invalid type: null, expected struct VaultItemData"},
      {item_json(R"(,"x":[1,)"), "expected value", "expected value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome<ListedItem>(c.json), c.listed);
    EXPECT_EQ(outcome<DetailedItem>(c.json), c.detailed);
    // A listing reads its records with the same outcomes, positions included.
    const std::string listing = "[\n" + c.json + "]";
    auto records = zq_json::from_text(listing, ListedItemRecords::deserialize);
    auto items = zq_json::from_text(listing, [](zq_json::Reader& reader) {
      return zq_json::read_vector(reader, ListedItem::deserialize);
    });
    EXPECT_EQ(records ? "ok" : records.error().to_string().view(),
              items ? "ok" : items.error().to_string());
  }
}

TEST(ListedItemRecordsTest, KeepsIdCodeAndOverviewOfEveryRecord) {
  std::string listing = "[";
  const int count = 2500;  // more than one block of records
  for (int i = 0; i < count; ++i) {
    if (i > 0) listing += ",";
    listing += R"({"encOverview":{"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","data":")" +
               std::string(i % 2 ? "AAEC" : "AQID") + R"("},"uuid":"item)" + std::to_string(i) +
               R"(","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T11:55:01Z",)"
               R"("templateUuid":")" +
               (i % 3 ? "001" : "005") + R"(","changerUuid":"u","itemVersion":1})";
  }
  listing += "]";
  auto read = zq_json::from_text(listing, ListedItemRecords::deserialize);
  ASSERT_TRUE(read.has_value()) << read.error().to_string().view();
  const ListedItemRecords records = std::move(*read);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; i += 499) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].uuid, "item" + std::to_string(i));
    EXPECT_EQ(records[i].template_uuid, i % 3 ? "001" : "005");
    auto opening = records[i].enc_overview.for_opening(records.store(), {});
    ASSERT_TRUE(opening.data);
    const std::vector<std::uint8_t> expected =
        i % 2 ? std::vector<std::uint8_t>{0, 1, 2} : std::vector<std::uint8_t>{1, 2, 3};
    EXPECT_EQ(std::vector<std::uint8_t>(opening.data->begin(), opening.data->end()), expected);
    EXPECT_EQ(opening.header.kid.log_text(), "Uuid(vk)");
  }
}

TEST(VaultItemDataTest, ErrorsCarryPositions) {
  auto missing = zq_json::from_text(" " + item_json() + " ", DetailedItem::deserialize);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().position().has_value());
}

TEST(VaultItemDetailsResponseTest, Reads) {
  const std::string item = item_json(R"(,"encDetails":)" + kDetails);
  auto object = zq_json::from_text(R"({"contentVersion":-3,"item":)" + item + "}",
                                   VaultItemDetailsResponse::deserialize);
  ASSERT_TRUE(object.has_value()) << object.error().to_string().view();
  EXPECT_EQ(object->content_version, -3);
  EXPECT_EQ(object->item.uuid.text(), "i1");
  auto array = zq_json::from_text("[5," + item + "]", VaultItemDetailsResponse::deserialize);
  ASSERT_TRUE(array.has_value()) << array.error().to_string().view();
  EXPECT_EQ(array->content_version, 5);

  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"contentVersion":1,"item":)" + item_json() + "}", "missing field `encDetails`"},
      {R"({"contentVersion":1})", "missing field `item`"},
      {R"({"item":)" + item + "}", "missing field `contentVersion`"},
      {"[1]", "invalid length 1, expected struct VaultItemDetailsResponse with 2 elements"},
      {"[1," + item + ",2]", "trailing characters"},
      {"1", "invalid type: integer `1`, expected struct VaultItemDetailsResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome<VaultItemDetailsResponse>(c.json), c.message);
  }
}

TEST(VaultItemsOverviewsResponseTest, Reads) {
  auto full =
      zq_json::from_text(R"({"contentVersion":2,"batchComplete":true,)"
                         R"("deletedItemUuids":["a",""],"items":[)" +
                             item_json(R"(,"encDetails":"ignored")") + "," + item_json() + "]}",
                         VaultItemsOverviewsResponse::deserialize);
  ASSERT_TRUE(full.has_value()) << full.error().to_string().view();
  EXPECT_EQ(full->content_version, 2);
  EXPECT_TRUE(full->batch_complete);
  ASSERT_TRUE(full->deleted_item_uuids.has_value());
  EXPECT_EQ(full->deleted_item_uuids->at(1).text(), "");
  ASSERT_TRUE(full->items.has_value());
  EXPECT_EQ(full->items->size(), 2u);

  struct Case {
    std::string json;
    bool items;
    std::size_t count;
  };
  const Case present[] = {
      {R"({"contentVersion":1,"batchComplete":false,"items":null})", false, 0},
      {R"({"contentVersion":1,"batchComplete":false})", false, 0},
      {R"({"contentVersion":1,"batchComplete":false,"items":[]})", true, 0},
      {R"([1,false,null,[]])", true, 0},
  };
  for (const Case& c : present) {
    SCOPED_TRACE(c.json);
    auto read = zq_json::from_text(c.json, VaultItemsOverviewsResponse::deserialize);
    ASSERT_TRUE(read.has_value()) << read.error().to_string().view();
    EXPECT_EQ(read->items.has_value(), c.items);
    if (read->items) {
      EXPECT_EQ(read->items->size(), c.count);
    }
  }

  const std::pair<std::string, std::string> failures[] = {
      {R"({"contentVersion":1})", "missing field `batchComplete`"},
      {R"({"contentVersion":1,"batchComplete":null})", "invalid type: null, expected a boolean"},
      {R"({"contentVersion":1,"batchComplete":true,"items":[{}]})", "missing field `uuid`"},
      {R"({"contentVersion":1,"batchComplete":true,"deletedItemUuids":[1]})",
       "invalid type: integer `1`, expected a string"},
      {R"([1,false,null])",
       "invalid length 3, expected struct VaultItemsOverviewsResponse with 4 elements"},
      {R"("")", "invalid type: string \"\", expected struct VaultItemsOverviewsResponse"},
  };
  for (const auto& [json, message] : failures) {
    SCOPED_TRACE(json);
    EXPECT_EQ(outcome<VaultItemsOverviewsResponse>(json), message);
  }
}

TEST(PatchItemFailedReasonText, EachReasonLogsItsFixedText) {
  const std::pair<PatchItemFailedReason, std::string> cases[] = {
      {PatchItemFailedReason::ItemExpired, "item expired"},
      {PatchItemFailedReason::Validation, "validation error"},
      {PatchItemFailedReason::Permission,
       "you don't have the right permissions to execute this request"},
      {PatchItemFailedReason::Server, "server error"},
      {PatchItemFailedReason::IncorrectVersion, "incorrect item version"},
      {PatchItemFailedReason::FileNotFound, "file not found"},
      {PatchItemFailedReason::TooBig, "item is too big"},
      {PatchItemFailedReason::Internal, "internal error"},
  };
  for (const auto& [reason, text] : cases) {
    std::string logged;
    format_loggable(logged, reason);
    EXPECT_EQ(logged, text);
  }
}

TEST(PatchVaultItemsResponseTest, Reads) {
  auto answer = zq_json::from_text(
      R"({"contentVersion":8,"updatedItems":{"a":2147483647,"b":-2147483648,"a":3},)"
      R"("failedItems":{"c":1,"d":100,"e":101,"f":102,"g":103,"h":104,"i":105,"j":106,)"
      R"("k":0,"l":-1,"m":2147483647}})",
      PatchVaultItemsResponse::deserialize);
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string().view();
  EXPECT_EQ(answer->content_version, 8);
  ASSERT_TRUE(answer->updated_items.has_value());
  using Id = zq_uuid::Uuid<zq_uuid::Item>;
  EXPECT_EQ(answer->updated_items->size(), 2u);
  EXPECT_EQ(answer->updated_items->at(Id("a")), 3);
  EXPECT_EQ(answer->updated_items->at(Id("b")), -2147483648);
  ASSERT_TRUE(answer->failed_items.has_value());
  const std::pair<const char*, PatchItemFailedReason> reasons[] = {
      {"c", PatchItemFailedReason::ItemExpired},  {"d", PatchItemFailedReason::Validation},
      {"e", PatchItemFailedReason::Permission},   {"f", PatchItemFailedReason::Internal},
      {"g", PatchItemFailedReason::Server},       {"h", PatchItemFailedReason::IncorrectVersion},
      {"i", PatchItemFailedReason::FileNotFound}, {"j", PatchItemFailedReason::TooBig},
      {"k", PatchItemFailedReason::Internal},     {"l", PatchItemFailedReason::Internal},
      {"m", PatchItemFailedReason::Internal},
  };
  for (const auto& [id, reason] : reasons) {
    EXPECT_EQ(answer->failed_items->at(Id(id)), reason) << id;
  }

  const std::pair<std::string, std::string> cases[] = {
      {R"({"contentVersion":1})", "ok"},
      {R"({"contentVersion":1,"updatedItems":null,"failedItems":null})", "ok"},
      {R"([1,null,{}])", "ok"},
      {R"({"contentVersion":1,"failedItems":{"a":1.0}})",
       "invalid type: floating point `1.0`, expected i32"},
      {R"({"contentVersion":1,"failedItems":{"a":2147483648}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"contentVersion":1,"updatedItems":{"a":-2147483649}})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"contentVersion":1,"updatedItems":[]})", "invalid type: sequence, expected a map"},
      {R"({"updatedItems":{}})", "missing field `contentVersion`"},
      {R"([1,null])", "invalid length 2, expected struct PatchVaultItemsResponse with 3 elements"},
      {"false", "invalid type: boolean `false`, expected struct PatchVaultItemsResponse"},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(outcome<PatchVaultItemsResponse>(json), expected);
  }
}

ItemPatch sample_patch() {
  return ItemPatch{
      .uuid = zq_uuid::Uuid<zq_uuid::Item>("i1"),
      .item_version = -2,
      .enc_overview = zq_crypto::jwe_b::JweB::from_json(kOverview).value(),
      .enc_details = zq_crypto::jwe_b::JweB::from_json(kDetails).value(),
      .fave_index = 0,
      .trashed = "",
      .template_uuid = zq_uuid::Uuid<zq_uuid::Template>("001"),
      .created_at = date_time::OffsetDateTime::from_unix(1797422101).value(),
      .updated_at = date_time::OffsetDateTime::from_unix(1797422102).value(),
      .encrypted_by = zq_crypto::keys::KeyId::from_cow("vk"),
      .file_references = {},
  };
}

TEST(ItemPatchTest, WritesKeysInOrder) {
  const std::string overview = kOverview;
  const std::string details = kDetails;
  ItemPatch minimal = sample_patch();
  EXPECT_EQ(write_item_patches(std::span(&minimal, 1)),
            R"([{"uuid":"i1","itemVersion":-2,"encOverview":)" + overview + R"(,"encDetails":)" +
                details +
                R"(,"templateUuid":"001","createdAt":"2026-12-16T11:55:01Z",)"
                R"("updatedAt":"2026-12-16T11:55:02Z","encryptedBy":"vk"}])");

  ItemPatch full = sample_patch();
  full.fave_index = 1000;
  full.trashed = "Y";
  full.encrypted_by = zq_crypto::keys::KeyId::mp();
  full.file_references = {{zq_uuid::Uuid<zq_uuid::File>("f1"), "sig\"1"},
                          {zq_uuid::Uuid<zq_uuid::File>("f2"), ""}};
  ItemPatch negative = sample_patch();
  negative.fave_index = -1;
  negative.created_at = date_time::OffsetDateTime::from_unix(0, 500, 19800).value();
  const std::vector<ItemPatch> both = {full, negative};
  EXPECT_EQ(write_item_patches(both),
            R"([{"uuid":"i1","itemVersion":-2,"encOverview":)" + overview + R"(,"encDetails":)" +
                details +
                R"(,"faveIndex":1000,"trashed":"Y","templateUuid":"001",)"
                R"("createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T11:55:02Z",)"
                R"("encryptedBy":"mp","fileReferences":[{"fileId":"f1","signature":"sig\"1"},)"
                R"({"fileId":"f2","signature":""}]},)"
                R"({"uuid":"i1","itemVersion":-2,"encOverview":)" +
                overview + R"(,"encDetails":)" + details +
                R"(,"faveIndex":-1,"templateUuid":"001",)"
                R"("createdAt":"1970-01-01T05:30:00.0000005+05:30",)"
                R"("updatedAt":"2026-12-16T11:55:02Z","encryptedBy":"vk"}])");
  EXPECT_EQ(write_item_patches({}), "[]");
}

TEST(ItemPatchTest, TimesOutsideRfc3339FailTheBody) {
  ItemPatch year_minus_one = sample_patch();
  year_minus_one.created_at = date_time::OffsetDateTime::from_unix(-62167219200 - 86400).value();
  ItemPatch offset_seconds = sample_patch();
  offset_seconds.updated_at = date_time::OffsetDateTime::from_unix(0, 0, 30).value();
  const std::pair<ItemPatch, std::string> cases[] = {
      {year_minus_one, "the year -1 cannot be written in RFC 3339, which takes 0 to 9999"},
      {offset_seconds, "an offset with seconds cannot be written in RFC 3339"},
  };
  for (const auto& [patch, message] : cases) {
    SCOPED_TRACE(message);
    const std::vector<ItemPatch> patches = {sample_patch(), patch};
    auto body = write_item_patches(patches);
    ASSERT_FALSE(body.has_value());
    EXPECT_EQ(body.error().message(), message);
    EXPECT_TRUE(body.error().is_data());
  }
}

}  // namespace
}  // namespace zq_q4_types::vault::item
