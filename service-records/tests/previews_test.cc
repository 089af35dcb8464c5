#include <gtest/gtest.h>

#include <string>

#include "foundation/json/read.h"
#include "service-records/group.h"
#include "service-records/user.h"
#include "service-records/vault_access.h"

namespace {

using zq_q4_types::group::GroupPreview;
using zq_q4_types::group::GroupState;
using zq_q4_types::group::GroupType;
using zq_q4_types::user::UserPreview;
using zq_q4_types::vault::AccessorType;
using zq_q4_types::vault::access::VaultAccessRecord;

template <class Record>
std::string outcome(const std::string& json) {
  auto record = zq_json::from_text(json, Record::deserialize);
  return record ? "ok" : std::string(record.error().message());
}

struct Case {
  std::string json;
  std::string outcome;  // "ok" or the reader's message
};

template <class Record>
void check_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outcome<Record>(c.json), c.outcome);
  }
}

const std::string kGroup =
    R"({"uuid":"g1","state":"A","type":"Unsupported","name":"Team","description":"",)"
    R"("avatar":"","acl":18446744073709551615})";

TEST(GroupPreviewTest, Reads) {
  auto group = zq_json::from_text(kGroup, GroupPreview::deserialize);
  ASSERT_TRUE(group.has_value()) << group.error().to_string().view();
  EXPECT_EQ(group->uuid.text(), "g1");
  EXPECT_EQ(group->state, GroupState::StateA);
  EXPECT_EQ(group->type, GroupType::Unsupported);
  EXPECT_EQ(group->name, "Team");
  EXPECT_EQ(group->description, "");
  EXPECT_EQ(group->acl, 18446744073709551615u);

  auto array = zq_json::from_text(R"(["g2","D","O","n","d","a",0])", GroupPreview::deserialize);
  ASSERT_TRUE(array.has_value()) << array.error().to_string().view();
  EXPECT_EQ(array->state, GroupState::StateD);
  EXPECT_EQ(array->type, GroupType::TypeO);
  EXPECT_EQ(array->avatar, "a");
}

TEST(GroupPreviewTest, Outcomes) {
  const std::string head = R"({"uuid":"g","state":"A","type":"O","name":"n",)";
  check_cases<GroupPreview>({
      {head + R"("description":"d","avatar":"a","acl":1,"extra":{"x":[null]}})", "ok"},
      {head + R"("description":"d","acl":1})", "missing field `avatar`"},
      {head + R"("description":"d","avatar":null,"acl":1})",
       "invalid type: null, expected a string"},
      {head + R"("description":null,"avatar":"","acl":1})",
       "invalid type: null, expected a string"},
      {head + R"("description":"d","avatar":"","acl":-1})",
       "invalid value: integer `-1`, expected u64"},
      {head + R"("description":"d","avatar":"","acl":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {head + R"("description":"d","avatar":"","acl":1,"name":"n"})", "duplicate field `name`"},
      {R"({"uuid":"g","state":"Q","type":"Z","name":"","description":"","avatar":"","acl":0})",
       "ok"},
      {R"({"type":"O"})", "missing field `uuid`"},
      {R"({"uuid":"g","state":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"(["g","A","O","n","d","a"])",
       "invalid length 6, expected struct GroupPreview with 7 elements"},
      {R"(["g","A","O","n","d","a",1,2])", "trailing characters"},
      {"3", "invalid type: integer `3`, expected struct GroupPreview"},
  });
}

TEST(UserPreviewTest, Reads) {
  auto user =
      zq_json::from_text(R"({"uuid":"u1","state":"0","type":"G","name":"N","initials":"NN",)"
                         R"("email":" Robot@Example.COM ","avatar":"","acl":7,"more":[]})",
                         UserPreview::deserialize);
  ASSERT_TRUE(user.has_value()) << user.error().to_string().view();
  EXPECT_EQ(user->uuid.text(), "u1");
  EXPECT_EQ(user->state, zq_q4_schema::user::UserState::Unsupported);
  EXPECT_EQ(user->type, zq_q4_schema::user::UserType::TypeG);
  EXPECT_EQ(user->initials, "NN");
  EXPECT_EQ(user->email.as_str(), "robot@example.com");
  EXPECT_EQ(user->acl, 7u);

  auto array =
      zq_json::from_text(R"(["u","3","R","n","i","a@b.cc","",0])", UserPreview::deserialize);
  ASSERT_TRUE(array.has_value()) << array.error().to_string().view();
  EXPECT_EQ(array->state, zq_q4_schema::user::UserState::State3);
}

TEST(UserPreviewTest, Outcomes) {
  const std::string head = R"({"uuid":"u","state":"A","type":"R","name":"n","initials":"i",)";
  check_cases<UserPreview>({
      {head + R"("email":"a@b.cc","avatar":"","acl":0})", "ok"},
      {head + R"("email":"not an address","avatar":"","acl":0})",
       "The address did not have exactly one @ sign."},
      {head + R"("email":null,"avatar":"","acl":0})", "invalid type: null, expected a string"},
      {head + R"("email":"a@b.cc","avatar":""})", "missing field `acl`"},
      {R"({"name":"n"})", "missing field `uuid`"},
      {R"(["u","A","R","n","i","a@b.cc",""])",
       "invalid length 7, expected struct UserPreview with 8 elements"},
      {"[]", "invalid length 0, expected struct UserPreview with 8 elements"},
      {"null", "invalid type: null, expected struct UserPreview"},
  });
}

const std::string kJwe = R"({"cty":"b5+jwk+json","kid":"ks1","enc":"RSA-OAEP-256","data":"AAAA"})";

TEST(VaultAccessRecordTest, Reads) {
  auto record = zq_json::from_text(
      R"({"vaultUuid":"v1","accessorType":"user","accessorUuid":"","acl":18446744073709551615,)"
      R"("leaseTimeout":0,"vaultKeySN":4294967295,"encryptedBy":"ks1","encVaultKey":)" +
          kJwe + R"(,"extra":[{"a":1}]})",
      VaultAccessRecord::deserialize);
  ASSERT_TRUE(record.has_value()) << record.error().to_string().view();
  EXPECT_EQ(record->vault_uuid.text(), "v1");
  EXPECT_EQ(record->accessor_type, AccessorType::User);
  EXPECT_EQ(record->accessor_uuid.text(), "");
  EXPECT_EQ(record->acl, 18446744073709551615u);
  EXPECT_EQ(record->vault_key_sn, 4294967295u);
  EXPECT_EQ(record->encrypted_by, zq_crypto::keys::KeyId::from_cow("ks1"));
  EXPECT_EQ(record->enc_vault_key.kid, zq_crypto::keys::KeyId::from_cow("ks1"));

  auto array = zq_json::from_text(R"(["v","group","g",1,2,3,"mp",)" + kJwe + "]",
                                  VaultAccessRecord::deserialize);
  ASSERT_TRUE(array.has_value()) << array.error().to_string().view();
  EXPECT_EQ(array->accessor_type, AccessorType::Group);
  EXPECT_EQ(array->lease_timeout, 2u);
  EXPECT_EQ(array->encrypted_by, zq_crypto::keys::KeyId::mp());
}

TEST(VaultAccessRecordTest, Outcomes) {
  const auto record = [](const std::string& lease, const std::string& sn,
                         const std::string& extra = "") {
    return R"({"vaultUuid":"v","accessorType":"group","accessorUuid":"g","acl":1,)" + lease +
           R"("vaultKeySN":)" + sn + R"(,"encryptedBy":"mp","encVaultKey":)" + kJwe + extra + "}";
  };
  check_cases<VaultAccessRecord>({
      {record(R"("leaseTimeout":0,)", "4294967295"), "ok"},
      {record("", "1"), "missing field `leaseTimeout`"},
      {record(R"("leaseTimeout":0,)", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {record(R"("leaseTimeout":-1,)", "1"), "invalid value: integer `-1`, expected u32"},
      {record(R"("leaseTimeout":null,)", "1"), "invalid type: null, expected u32"},
      {record(R"("leaseTimeout":0,)", "1", R"(,"acl":1)"), "duplicate field `acl`"},
      {record(R"("leaseTimeout":0,)", "1", R"(,"encVaultKey":{"cty":"x","kid":"k"})"),
       "duplicate field `encVaultKey`"},
      {R"({"vaultUuid":"v","accessorType":"Group"})",
       "unknown variant `Group`, expected `group` or `user`"},
      {R"({"vaultUuid":null})", "invalid type: null, expected a string"},
      {R"({"encVaultKey":{"cty":"x","kid":"k"}})", "missing field `enc`"},
      {R"({})", "missing field `vaultUuid`"},
      {R"(["v","group","g",1,2,3,"mp"])",
       "invalid length 7, expected struct VaultAccessRecord with 8 elements"},
      {R"("v")", "invalid type: string \"v\", expected struct VaultAccessRecord"},
  });
}

}  // namespace
