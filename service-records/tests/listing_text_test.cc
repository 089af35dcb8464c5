#include "service-records/listing_text.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/json/read.h"
#include "service-records/tests/listing_outcome.h"

namespace zq_q4_client::routes::vault {
namespace {

using testing::describe_listing;
using testing::read_listing_answer;

const std::string kBlob =
    R"({"cty":"q4+jwk+json","kid":"vk","enc":"A256GCM","iv":"AAECAwQFBgcICQoL","data":"AQID"})";

std::string item(const std::string& members) {
  return R"({"uuid":"i1","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T12:55:01+01:00",)"
         R"("templateUuid":"001","changerUuid":"u1","itemVersion":7,"encOverview":)" +
         kBlob + members + "}";
}

std::string listing(const std::string& items, const std::string& members = "") {
  return R"({"contentVersion":12,"batchComplete":true,"items":[)" + items + "]" + members + "}";
}

// A listing of the common form, with whitespace and every kind of value.
const std::string kCommon =
    " {\n \"contentVersion\" : 12 , \"deletedItemUuids\":[ ],\t\"items\" : [ " +
    item(R"(,"trashed":"N","faveIndex":-4)") + " ,\r\n" +
    R"({"encOverview":{"data":"AAECAwQFBgcICQoLDA","enc":"RSA-OAEP","iv":"AQIDBA==","kid":"mp",)"
    R"("cty":"x"},)"
    R"("itemVersion":0,"changerUuid":"","templateUuid":"","updatedAt":"2026-12-16T11:55:01.5z",)"
    R"("createdAt":"2026-12-16t11:55:01-00:30","uuid":"i2"})" +
    R"( ], "batchComplete" : false } )";

// The answer read straight from its text and by the general reader give
// the same records or refuse it with the same message at the same place;
// `common` tells which answers the straight read takes at all.
TEST(ListingTextTest, AgreesWithTheGeneralReader) {
  struct Case {
    std::string json;
    bool common;
  };
  std::string long_iv;
  for (int i = 0; i < 11; ++i) long_iv += "AQIDBAUG";
  const Case cases[] = {
      {kCommon, true},
      {R"({"contentVersion":1,"batchComplete":false,"items":null,"deletedItemUuids":null})", true},
      {R"({"batchComplete":false,"contentVersion":-123456789012345678})", true},
      // Values moved to the front of the answer in the order of the text,
      // a long one right behind a short one.
      {R"({"items":[{"encOverview":{"data":"AQID","iv":")" + long_iv +
           R"(","cty":"x","kid":"k","enc":"A256GCM"},"templateUuid":")" + long_iv +
           R"(","uuid":"i","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T11:55:01Z",)"
           R"("changerUuid":"u","itemVersion":1}],"contentVersion":1,"batchComplete":true})",
       true},
      // The header's texts stay as they were read while bytes are moved
      // over them.
      {R"({"items":[{"encOverview":{"cty":"q4+jwk+json","kid":"k","enc":"A256GCM","iv":")" +
           long_iv +
           R"("},"templateUuid":"t","uuid":"i","createdAt":"2026-12-16T11:55:01Z",)"
           R"("updatedAt":"2026-12-16T11:55:01Z","changerUuid":"u","itemVersion":1}],)"
           R"("contentVersion":1,"batchComplete":true})",
       true},
      {listing(""), true},
      {listing(item("")), true},
      // Byte fields that do not decode are left out, as the general reader
      // leaves them.
      {listing(item("").replace(item("").find("AQID"), 4, "A")), true},
      {listing(item("").replace(item("").find(R"("iv":)"), 37, R"("data":null,"iv":"AB!")")), true},
      // Valid, but for the general reader: escapes, other bytes, other
      // forms, keys of no use to a listing, other numbers.
      {listing(item(R"(,"trashed":"\u0059")")), false},
      {listing(item(R"(,"trashed":"\u00e9")")), false},
      {listing(item(",\"trashed\":\"\xc3\xa9\"")), false},
      {listing(item(R"(,"encDetails":{"x":[1,{}]})")), false},
      {R"([1,false,null,[]])", false},
      {listing("", R"(,"deletedItemUuids":["a"])"), false},
      {listing("", R"(,"other":[])"), false},
      {listing(item(R"(,"faveIndex":1234567890123456789)")), false},
      {listing(item("").replace(item("").find("}"), 1, R"(,"alg":null,"p2c":3})")), false},
      {listing(item("").replace(item("").find("\"enc\""), 0, R"("kid":"vk",)")), false},
      // Malformed.
      {listing(item(R"(,"uuid":"i2")")), false},
      {listing(item(""), R"(,"items":[])"), false},
      {listing(R"({"uuid":"i1"})"), false},
      {listing(item(R"(,"faveIndex":null)")), false},
      {listing(item(R"(,"faveIndex":1.5)")), false},
      {listing(item(R"(,"faveIndex":1e2)")), false},
      {listing(item(R"(,"faveIndex":01)")), false},
      {listing(item(R"(,"faveIndex":-0)")), false},
      {listing(item(R"(,"faveIndex":-)")), false},
      {listing(item(R"(,"faveIndex":9223372036854775808)")), false},
      {listing(item(R"(,"trashed":1)")), false},
      {listing(item(R"(,"trashed":"a)"
                    "\x01"
                    R"(b")")),
       false},
      {listing(item(R"(,"trashed":"\x")")), false},
      {listing(item(",\"trashed\":\"\xff\"")), false},
      {listing(item("").replace(item("").find("2026-12-16T11"), 10, "2026-02-30")), false},
      {listing(item("").replace(item("").find("A256GCM"), 7, "A128GCM")), false},
      {listing(item("").replace(item("").find("\"vk\""), 4, "7")), false},
      {listing(item("").replace(item("").find("\"cty\""), 20, "")), false},
      {listing(item("").replace(item("").find(R"("AQID")"), 6, "3")), false},
      {listing(item("") + ","), false},
      {listing(item("")) + "x", false},
      {listing("", R"(,"batchComplete":true)"), false},
      {R"({"contentVersion":1,"batchComplete":tru})", false},
      {R"({"contentVersion":1,"batchComplete":nul})", false},
      {R"({"contentVersion":1})", false},
      {R"({"contentVersion":1,"batchComplete":true,"items":{}})", false},
      {"", false},
      {"\xef\xbb\xbf{}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string general =
        describe_listing(zq_json::from_text(c.json, VaultItemsOverviewsResponse::deserialize));
    EXPECT_EQ(describe_listing(read_listing_answer(c.json)), general);
    zq_opaque_types::SecretBytes answer(c.json.begin(), c.json.end());
    EXPECT_EQ(read_common_listing(answer).has_value(), c.common);
  }
  // A large answer (its buffer mapped on its own, its spare pages given
  // back) with many blocks of records.
  std::string items;
  for (int i = 0; i < 2500; ++i) {
    if (i > 0) items += ",";
    items += item(R"(,"uuid":"item)" + std::to_string(i) + R"(")").replace(0, 13, "{");
  }
  EXPECT_EQ(describe_listing(read_listing_answer(listing(items))),
            describe_listing(
                zq_json::from_text(listing(items), VaultItemsOverviewsResponse::deserialize)));

  // Every cut of the common answer is refused as the general reader refuses it.
  for (std::size_t length = 0; length < kCommon.size(); ++length) {
    const std::string cut = kCommon.substr(0, length);
    SCOPED_TRACE(cut);
    EXPECT_EQ(describe_listing(read_listing_answer(cut)),
              describe_listing(zq_json::from_text(cut, VaultItemsOverviewsResponse::deserialize)));
  }
}

}  // namespace
}  // namespace zq_q4_client::routes::vault
