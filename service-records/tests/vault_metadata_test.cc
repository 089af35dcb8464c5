/*
 * Checks how vault metadata is read from JSON: the strict record, the listing record with optional
 * access fields, their nested records, and the listing itself. The input is spliced together from
 * string fragments, so one fragment can serve in object form, in array form and inside larger
 * documents. Successful reads are compared field by field, while refused input is mostly compared
 * by exact error text through a helper that reduces a read to "ok" or its message. Changing a
 * fragment's values or a reader's wording therefore affects several tests at once.
 */
#include "service-records/vault_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/json/read.h"

namespace zq_q4_types::vault::metadata {
namespace {

// Used for both the encrypted attributes and the encrypted vault keys. It must stay above the
// fragments that append it, because these strings are initialised in order of definition.
const std::string kJwe = R"({"cty":"b5+jwk+json","kid":"v1key","enc":"A256GCM","data":"AAAA"})";
// The acl is 2^64 - 1, the largest unsigned 64-bit value. A detour through a double or a signed
// integer would change it.
const std::string kCombined =
    R"({"accessorType":"user","accessorUuid":"u1","accessVersion":2,"acl":18446744073709551615,)"
    R"("leaseTimeout":0,"vaultKeySN":1,"encVaultKey":)" +
    kJwe + "}";
// The group is written as an object and the user as an array of eight values, so one fragment
// covers both forms. The address has capitals so that its normalisation shows in the result.
const std::string kPreviews =
    R"({"groups":[{"uuid":"g","state":"A","type":"O","name":"","description":"","avatar":"",)"
    R"("acl":0}],"users":[["u","A","R","n","i","A@B.cc","",1]],"serviceAccounts":[{"x":1}]})";
// The accessor is a group here but a user in the combined access, so mixing up the two would show
// in the assertions.
const std::string kAccess =
    R"([{"vaultUuid":"v1","accessorType":"group","accessorUuid":"g","acl":1,"leaseTimeout":0,)"
    R"("vaultKeySN":1,"encryptedBy":"ks","encVaultKey":)" +
    kJwe + "}]";

// The first nine keys of a vault, without braces.
std::string vault_head(const std::string& content_version = "4294967295") {
  // The content version is inserted without quotes, so a caller can pass a number in any notation
  // or a string with its own quotes. The default is the largest u32. The two timestamps name the
  // same second: 13:55:01 at +02:00 is 11:55:01Z.
  return R"("uuid":"v1","type":"P","createdAt":"2026-12-16T11:55:01Z",)"
         R"("updatedAt":"2026-12-16T13:55:01.25+02:00","attrVersion":1,"contentVersion":)" +
         content_version + R"(,"encAttrs":)" + kJwe +
         R"(,"activeItemCount":3,"accessorsVersion":18446744073709551615)";
}

std::string full_vault() {
  return "{" + vault_head() + R"(,"combinedAccess":)" + kCombined + R"(,"accessorsPreviews":)" +
         kPreviews + R"(,"access":)" + kAccess + "}";
}

// Copies the message into a string of its own, as the record holding the error ends with this
// function.
template <class Record>
std::string outcome(const std::string& json) {
  auto record = zq_json::from_text(json, Record::deserialize);
  return record ? "ok" : std::string(record.error().message());
}

TEST(VaultMetadataTest, ReadsWithAccess) {
  auto vault = zq_json::from_text(full_vault(), VaultMetadataWithAccessResponse::deserialize);
  ASSERT_TRUE(vault.has_value()) << vault.error().to_string().view();
  EXPECT_EQ(vault->uuid.text(), "v1");
  EXPECT_EQ(vault->type, zq_q4_schema::vault::VaultType::TypeP);
  EXPECT_EQ(vault->created_at.unix_seconds(), 1797422101);
  // Equal to the creation time because the two-hour offset is subtracted. The fraction and the
  // offset are kept apart from the seconds: .25 gives 250000000 ns and +02:00 gives 7200 s.
  EXPECT_EQ(vault->updated_at.unix_seconds(), 1797422101);
  EXPECT_EQ(vault->updated_at.nanosecond(), 250000000u);
  EXPECT_EQ(vault->updated_at.offset_seconds(), 7200);
  EXPECT_EQ(vault->content_version, 4294967295u);
  EXPECT_EQ(vault->active_item_count, 3u);
  EXPECT_EQ(vault->accessors_version, 18446744073709551615u);
  EXPECT_EQ(vault->combined_access.accessor_type, AccessorType::User);
  EXPECT_EQ(vault->combined_access.accessor_uuid.text(), "u1");
  EXPECT_EQ(vault->combined_access.acl, 18446744073709551615u);
  EXPECT_EQ(vault->combined_access.enc_vault_key.kid, zq_crypto::keys::KeyId::from_cow("v1key"));
  ASSERT_TRUE(vault->accessors_previews.groups.has_value());
  EXPECT_EQ(vault->accessors_previews.groups->size(), 1u);
  ASSERT_TRUE(vault->accessors_previews.users.has_value());
  EXPECT_EQ(vault->accessors_previews.users->at(0).email.as_str(), "a@b.cc");
  // Service accounts stay a plain JSON value, so an entry such as {"x":1} needs no known fields.
  EXPECT_TRUE(vault->accessors_previews.service_accounts.is_array());
  ASSERT_EQ(vault->access.size(), 1u);
  EXPECT_EQ(vault->access[0].accessor_type, AccessorType::Group);

  // The listing record reads the same object.
  auto listed = zq_json::from_text(full_vault(), VaultMetadataResponse::deserialize);
  ASSERT_TRUE(listed.has_value()) << listed.error().to_string().view();
  EXPECT_TRUE(listed->combined_access && listed->accessors_previews && listed->access);
}

TEST(VaultMetadataTest, AccessFieldsOfTheListingRecordAreOptional) {
  // A missing key and an explicit null both have to leave the optional empty.
  for (const std::string& json :
       {"{" + vault_head() + "}",
        "{" + vault_head() + R"(,"combinedAccess":null,"accessorsPreviews":null,"access":null})"}) {
    SCOPED_TRACE(json);
    auto vault = zq_json::from_text(json, VaultMetadataResponse::deserialize);
    ASSERT_TRUE(vault.has_value()) << vault.error().to_string().view();
    EXPECT_FALSE(vault->combined_access || vault->accessors_previews || vault->access);
  }
  // The strict record tells the two cases apart: a missing key is a missing field, a null is a
  // wrong type. The checks then add one key at a time, and the error moves on to the next missing
  // field in declaration order.
  EXPECT_EQ(outcome<VaultMetadataWithAccessResponse>("{" + vault_head() + "}"),
            "missing field `combinedAccess`");
  EXPECT_EQ(
      outcome<VaultMetadataWithAccessResponse>("{" + vault_head() + R"(,"combinedAccess":null})"),
      "invalid type: null, expected struct CombinedAccess");
  EXPECT_EQ(outcome<VaultMetadataWithAccessResponse>("{" + vault_head() + R"(,"combinedAccess":)" +
                                                     kCombined + "}"),
            "missing field `accessorsPreviews`");
  // An empty previews object is accepted, so the complaint moves on to the access list.
  EXPECT_EQ(outcome<VaultMetadataWithAccessResponse>("{" + vault_head() + R"(,"combinedAccess":)" +
                                                     kCombined + R"(,"accessorsPreviews":{}})"),
            "missing field `access`");
}

TEST(VaultMetadataTest, AccessorsVersionDefaultsWhenAbsentOnly) {
  // Written out here because vault_head already contains accessorsVersion. The opening brace is
  // included and the closing one is left to each use.
  const std::string head = R"({"uuid":"v","type":"E","createdAt":"2026-12-16T11:55:01Z",)"
                           R"("updatedAt":"2026-12-16T11:55:01Z","attrVersion":1,)"
                           R"("contentVersion":1,"encAttrs":)" +
                           kJwe + R"(,"activeItemCount":0)";
  auto vault = zq_json::from_text(head + "}", VaultMetadataResponse::deserialize);
  ASSERT_TRUE(vault.has_value()) << vault.error().to_string().view();
  EXPECT_EQ(vault->accessors_version, 0u);
  // The default of 0 covers only a missing key; null is still read as a number and refused.
  EXPECT_EQ(outcome<VaultMetadataResponse>(head + R"(,"accessorsVersion":null})"),
            "invalid type: null, expected u64");
}

TEST(VaultMetadataTest, Outcomes) {
  struct Case {
    std::string json;
    std::string outcome;
  };
  const std::string with_access = R"(,"combinedAccess":)" + kCombined;
  // A bad value is reported as soon as it is read, even if later fields are missing: type 7 fails
  // on its type. Otherwise the first missing field in declaration order is named. An empty uuid
  // and the unknown type code "Z" pass, since that row fails only on updatedAt. Keys are
  // case-sensitive and unknown ones are skipped, so "UUID" does not count as uuid and "Uuid":5
  // does no harm. 4294967296 is one above the u32 range.
  const Case cases[] = {
      {"{" + vault_head("4294967296") + "}", "invalid value: integer `4294967296`, expected u32"},
      {"{" + vault_head("-1") + "}", "invalid value: integer `-1`, expected u32"},
      {"{" + vault_head("7.0") + "}", "invalid type: floating point `7.0`, expected u32"},
      {"{" + vault_head("7e0") + "}", "invalid type: floating point `7.0`, expected u32"},
      {"{" + vault_head(R"("7")") + "}", "invalid type: string \"7\", expected u32"},
      {"{" + vault_head() + R"(,"uuid":"v1"})", "duplicate field `uuid`"},
      {R"({"createdAt":"2026-12-16T11:55:01Z"})", "missing field `uuid`"},
      {R"({"UUID":"v","type":"P"})", "missing field `uuid`"},
      {R"({"uuid":"","type":"Z","createdAt":"2026-12-16T11:55:01Z"})", "missing field `updatedAt`"},
      {R"({"uuid":"v","type":7})", "invalid type: integer `7`, expected variant identifier"},
      {R"({"uuid":"v","type":"P","createdAt":"2026-12-16"})",
       "invalid RFC 3339 date-time: expected 'T' after the date"},
      {R"({"uuid":"v","type":"P","createdAt":1797422101})",
       "invalid type: integer `1797422101`, expected an RFC 3339 date-time"},
      {"{" + vault_head() + R"(,"combinedAccess":{"accessorType":"Group"}})",
       "unknown variant `Group`, expected `group` or `user`"},
      {"{" + vault_head() + R"(,"combinedAccess":["user","u",1,2,3,4]})",
       "invalid length 6, expected struct CombinedAccess with 7 elements"},
      {"{" + vault_head() + R"(,"accessorsPreviews":{"groups":[{"uuid":"g"}]}})",
       "missing field `state`"},
      {"{" + vault_head() +
           R"(,"accessorsPreviews":{"users":[["u","A","R","n","i","not an address","",1]]}})",
       "The address did not have exactly one @ sign."},
      {"{" + vault_head() + R"(,"accessorsPreviews":[null]})",
       "invalid length 1, expected struct VaultAccessorPreviews with 3 elements"},
      {"{" + vault_head() + R"(,"accessorsPreviews":5})",
       "invalid type: integer `5`, expected struct VaultAccessorPreviews"},
      {"{" + vault_head() + R"(,"access":[{}]})", "missing field `vaultUuid`"},
      {"{" + vault_head() + R"(,"access":{}})", "invalid type: map, expected a sequence"},
      {"{" + vault_head() + R"(,"extra":{"deep":[[{"a":null}]]},"Uuid":5})", "ok"},
      {"[]", "invalid length 0, expected struct VaultMetadataResponse with 12 elements"},
      {"5", "invalid type: integer `5`, expected struct VaultMetadataResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome<VaultMetadataResponse>(c.json), c.outcome);
  }
  EXPECT_EQ(outcome<VaultMetadataWithAccessResponse>("[]"),
            "invalid length 0, expected struct VaultMetadataWithAccessResponse with 12 elements");
  EXPECT_EQ(outcome<VaultMetadataWithAccessResponse>("true"),
            "invalid type: boolean `true`, expected struct VaultMetadataWithAccessResponse");
}

TEST(VaultMetadataTest, NestedRecordsInArrayForm) {
  // Null leaves the groups unset, while an empty array gives a list that is present but empty. The
  // third value may be left out and then reads as null.
  auto previews = zq_json::from_text("[null,[]]", VaultAccessorPreviews::deserialize);
  ASSERT_TRUE(previews.has_value()) << previews.error().to_string().view();
  EXPECT_FALSE(previews->groups.has_value());
  EXPECT_TRUE(previews->users.has_value() && previews->users->empty());
  EXPECT_TRUE(previews->service_accounts.is_null());
  auto object = zq_json::from_text("{}", VaultAccessorPreviews::deserialize);
  ASSERT_TRUE(object.has_value());
  EXPECT_TRUE(object->service_accounts.is_null());
  // Three values are the limit, so a fourth fails the record.
  EXPECT_FALSE(zq_json::from_text("[null,null,1,2]", VaultAccessorPreviews::deserialize));

  // The numbers 1 to 4 differ so that a shifted position would show: the key serial number is the
  // sixth value, hence 4.
  auto combined =
      zq_json::from_text(R"(["group","g",1,2,3,4,)" + kJwe + "]", CombinedAccess::deserialize);
  ASSERT_TRUE(combined.has_value()) << combined.error().to_string().view();
  EXPECT_EQ(combined->vault_key_sn, 4u);
}

// The twelve values of a vault in declaration order, of which `count` are
// given.
std::string vault_array(std::size_t count) {
  // Holds a thirteenth value, null, as a surplus element for the test of overlong arrays. The
  // count must not exceed 13, because the indexing below is unchecked.
  const std::vector<std::string> values = {R"("v")",
                                           R"("P")",
                                           R"("2026-12-16T11:55:01Z")",
                                           R"("2026-12-16T11:55:01Z")",
                                           "1",
                                           "2",
                                           kJwe,
                                           "3",
                                           "4",
                                           kCombined,
                                           kPreviews,
                                           kAccess,
                                           "null"};
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

TEST(VaultMetadataTest, ArrayForm) {
  auto listed = zq_json::from_text(vault_array(12), VaultMetadataResponse::deserialize);
  ASSERT_TRUE(listed.has_value()) << listed.error().to_string().view();
  EXPECT_EQ(listed->accessors_version, 4u);
  EXPECT_TRUE(listed->combined_access.has_value());
  auto with_access =
      zq_json::from_text(vault_array(12), VaultMetadataWithAccessResponse::deserialize);
  ASSERT_TRUE(with_access.has_value()) << with_access.error().to_string().view();
  EXPECT_EQ(with_access->content_version, 2u);

  // The access list may be absent in object form, but in array form its position has to be filled.
  EXPECT_EQ(outcome<VaultMetadataResponse>(vault_array(11)),
            "invalid length 11, expected struct VaultMetadataResponse with 12 elements");
  // Eight values are given, yet the message says 9: the ninth, accessorsVersion, falls back to its
  // default, and reading stops at the tenth, combinedAccess.
  EXPECT_EQ(outcome<VaultMetadataResponse>(vault_array(8)),
            "invalid length 9, expected struct VaultMetadataResponse with 12 elements");
  EXPECT_EQ(outcome<VaultMetadataResponse>(vault_array(13)), "trailing characters");
}

TEST(VaultListingTest, ReadsAllOrNothing) {
  auto empty = zq_json::from_text(" [] ", read_vault_listing);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // A full vault and one without access fields may share a listing, and their order is kept.
  auto two =
      zq_json::from_text("[" + full_vault() + ",{" + vault_head() + "}]", read_vault_listing);
  ASSERT_TRUE(two.has_value()) << two.error().to_string().view();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_TRUE((*two)[0].combined_access.has_value());
  EXPECT_FALSE((*two)[1].combined_access.has_value());

  const std::string second_without_attrs =
      R"({"uuid":"v2","type":"P","createdAt":"2026-12-16T11:55:01Z",)"
      R"("updatedAt":"2026-12-16T11:55:01Z","attrVersion":1,"contentVersion":1,)"
      R"("activeItemCount":0})";
  // The first vault is valid, but the faulty second one fails the whole listing, with the error of
  // the inner record.
  auto failed =
      zq_json::from_text("[" + full_vault() + "," + second_without_attrs + "]", read_vault_listing);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "missing field `encAttrs`");
  EXPECT_EQ(zq_json::from_text("{}", read_vault_listing).error().message(),
            "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace zq_q4_types::vault::metadata
