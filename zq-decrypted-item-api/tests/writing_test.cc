/*
 * Runs a client's writing calls (create, update_vault_item, update and delete_) against a scripted
 * service and checks both the result and the requests sent. A WriteFixture starts with working
 * answers for the vault's metadata and the patch; a test that needs another answer registers it
 * for the same path before the call. run_task drives the call to its end, and outcome turns the
 * result into "ok" or the error text. The fixture then hands back the recorded patch and opens its
 * sealed halves with the vault key, so tests compare content rather than ciphertext.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/zq-model-item/item_helpers.h"
#include "zq-decrypted-item-api/tests/test_account.h"

namespace zq_decrypted_item_api {
namespace {

using namespace testing;
using zq_item_format::testing::item_of;

// The instant of kNow in the form a patch carries, so that sent times can be compared as text.
const std::string kNowText = "2025-06-15T15:06:40Z";  // kNow

// Both arguments are raw JSON objects, and an empty one leaves its key out. That differs from an
// empty object: "" gives {"contentVersion":8}, while "{}" gives
// {"contentVersion":8,"updatedItems":{}}, and the client reports the two with different errors.
std::string patch_answer(std::string_view updated, std::string_view failed = "") {
  std::string answer = R"({"contentVersion":8)";
  if (!updated.empty()) answer += R"(,"updatedItems":)" + std::string(updated);
  if (!failed.empty()) answer += R"(,"failedItems":)" + std::string(failed);
  return answer + "}";
}

// A service that accepts one write to the first fixture vault. The vault and content version are
// used to register the answers and again to look up the recorded patch, so they must not change
// after construction.
struct WriteFixture : ClientFixture {
  std::string vault = vault_text(0);
  // Becomes part of the PATCH path, because the client writes to the content version the metadata
  // reports. Several tests spell it out as 42, so a new value has to be changed there as well.
  std::uint32_t content_version = 42;

  WriteFixture() {
    service->answer(vault_metadata_path(vault),
                    vault_metadata(vault, wrapped_vault_key(0), content_version));
    // The sample item is sent at version 3, so a 9 seen later can come only from this answer and
    // not from counting up.
    service->answer(patch_path(vault, content_version), patch_answer(R"({")" + kItem + R"(":9})"));
  }

  // The one patch record of the `index`th PATCH request.
  nlohmann::json sent_patch(std::size_t index = 0) const {
    auto bodies = service->bodies(patch_path(vault, content_version));
    // A null value stands for "no such request"; the answer built in the lost-answer test relies
    // on it to tell that nothing was sent.
    if (bodies.size() <= index) return nullptr;
    auto array = nlohmann::json::parse(bodies[index]);
    // ASSERT_EQ cannot be used here, since it returns without a value.
    EXPECT_EQ(array.size(), 1u);
    return array[0];
  }

  // A sealed half of a patch record, opened with the fixture's vault key.
  std::string opened(const nlohmann::json& blob) const {
    // The sealed half is a nested JSON object in the patch, while from_json takes text, hence the
    // dump. A half that does not parse or open makes value() throw, which fails the test.
    auto jwe = zq_crypto::jwe_b::JweB::from_json(blob.dump()).value();
    return zq_item_format::testing::text_of(
        fixture_keychain().decrypt_jwe_b(jwe, VaultId(vault)).value());
  }
};

// Sets content only; the metadata comes from item_of. The tests below count on its id being kItem,
// its version 3 and its creation time 1700000000.
zq_model_item::Item sample_item() {
  return item_of(R"({"title":"Mail","ps":40})",
                 R"({"password":"old secret","notesPlain":"kept notes"})");
}

TEST(UpdateVaultItem, SendsTheEncryptedItemToTheVaultsContentVersion) {
  WriteFixture f;
  DecryptedItemClient client = f.client();

  auto version = run_task(client.update_vault_item(sample_item(), VaultId(f.vault)));
  ASSERT_EQ(outcome(version), "ok");
  // The first star opens what run_task returns, the second the call's own result; the assertion
  // above makes sure that both hold a value.
  EXPECT_EQ(**version, 9);
  // Comparing the whole list fixes the order and the number of requests: the metadata has to come
  // first, because its content version, 42, is needed for the path of the PATCH.
  EXPECT_EQ(f.service->lines(),
            (std::vector<std::string>{"GET " + vault_metadata_path(f.vault),
                                      "PATCH api/v3/vault/" + f.vault + "/42/items"}));
  nlohmann::json patch = f.sent_patch();
  EXPECT_EQ(patch["uuid"], kItem);
  EXPECT_EQ(patch["itemVersion"], 3);
  // The patch names the key it was sealed with, here that of account vault 0, which is the
  // fixture's vault.
  EXPECT_EQ(patch["encryptedBy"], account()["vaults"][0]["key_id"]);
  EXPECT_EQ(nlohmann::json::parse(f.opened(patch["encOverview"]))["title"], "Mail");
  EXPECT_EQ(nlohmann::json::parse(f.opened(patch["encDetails"]))["notesPlain"], "kept notes");

  // The vault's metadata is fetched for every write, never from the cache.
  ASSERT_EQ(outcome(run_task(client.update_vault_item(sample_item(), VaultId(f.vault)))), "ok");
  // Two writes of two requests each make four, so index 2 is the first request of the second
  // write.
  EXPECT_EQ(f.service->lines().size(), 4u);
  EXPECT_EQ(f.service->lines()[2], "GET " + vault_metadata_path(f.vault));
}

// The rows fix how an answer is judged: a refusal of the item wins over its being listed as
// updated, then updatedItems must be present and not null, and then it must name the item that was
// sent.
TEST(UpdateVaultItem, ChecksTheAnswer) {
  struct Case {
    std::string name;
    Reply answer;
    std::string outcome;
  } cases[] = {
      {"refused, though also listed as updated",
       patch_answer(R"({")" + kItem + R"(":9})", R"({")" + kItem + R"(":104})"),
       "item update failed: incorrect item version"},
      {"refused for a code without a name", patch_answer("", R"({")" + kItem + R"(":102})"),
       "item update failed: internal error"},
      {"empty refusals are no refusal", patch_answer(R"({")" + kItem + R"(":9})", "{}"), "ok"},
      {"no updated items", patch_answer(""),
       "an internal issue occurred: updated items were not found in the server response"},
      {"null updated items", std::string(R"({"contentVersion":8,"updatedItems":null})"),
       "an internal issue occurred: updated items were not found in the server response"},
      {"another item updated", patch_answer(R"({"itemzzzzzzzzzzzzzzzzzzzzzz":9})"),
       "an internal issue occurred: item was not found in the server response"},
      {"empty updated items", patch_answer("{}"),
       "an internal issue occurred: item was not found in the server response"},
      {"request fails", http_status(409),
       "error when patching vault items: http error: unexpected http status: 409 Conflict"},
      {"answer does not read", std::string("[]"),
       "error when patching vault items: deserialization error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFixture f;
    f.service->answer(patch_path(f.vault, 42), c.answer);
    DecryptedItemClient client = f.client();
    auto version = run_task(client.update_vault_item(sample_item(), VaultId(f.vault)));
    EXPECT_EQ(outcome(version), c.outcome);
    // The kind is checked for refusals of the item only; the other rows are told apart by their
    // text alone.
    if (c.outcome.starts_with("item update failed")) {
      EXPECT_EQ(version->error().kind(), Error::Kind::ItemUpdateFailed);
    }
  }
}

// The patch went out once more after its first copy got no answer, and that
// copy failed too: the item as stored decides. The first copy would have
// stored the item at version 4 (it was sent at 3) holding what was sent.
TEST(UpdateVaultItem, AWriteWhoseAnswerWasLostIsSettledFromTheStoredItem) {
  // The two wordings tell the host different things: this one says that the write was not stored,
  // the next that nobody can tell.
  const std::string conflict =
      "error when patching vault items: http error: unexpected http status: 409 Conflict";
  const std::string may_have =
      "error when patching vault items, which may have taken effect (its answer was lost): ";
  // What the read-back shows: the patch's own halves, other details, another trashed state, or a
  // failed read.
  enum class Stored { kAsSent, kOtherContent, kOtherState, kNone };
  struct Case {
    std::string name;
    Reply last_copy;
    Stored stored;
    // The item was sent at 3. A stored 4 means exactly one write since, so comparing content
    // settles whose it was. At 5 another write lies on top and the content proves nothing. A
    // stored 3 proves that nothing was written only if the last copy was refused; after a 502 that
    // copy may still take effect.
    int stored_version;
    std::string outcome;
  } cases[] = {
      {"first copy took effect", http_status(409), Stored::kAsSent, 4, "ok"},
      {"another write took the version", http_status(409), Stored::kOtherContent, 4, conflict},
      {"another state at the version", http_status(409), Stored::kOtherState, 4, conflict},
      {"item still at the sent version", http_status(409), Stored::kAsSent, 3, conflict},
      {"item moved on twice", http_status(409), Stored::kAsSent, 5,
       may_have + "http error: unexpected http status: 409 Conflict"},
      {"item cannot be read", http_status(409), Stored::kNone, 0,
       may_have + "http error: unexpected http status: 409 Conflict"},
      {"last copy unanswered too", http_status(502), Stored::kAsSent, 3,
       may_have + "http error: unexpected http status: 502 Bad Gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFixture f;
    // Only one PATCH reaches the service; the mark on the error stands in for the earlier,
    // unanswered copy. Each row's last_copy must hold an error, since std::get throws otherwise.
    f.service->answer(
        patch_path(f.vault, 42),
        zq_q4_client::Error(std::get<zq_q4_client::Error>(c.last_copy)).after_unanswered_copy());
    // The answer is built when the item is requested, because the sealed halves to be returned
    // exist only once the patch was sent. The references stay valid as the fixture and the row
    // outlive the call.
    f.service->answer_with(item_path(f.vault, kItem), [&f, &c]() -> Reply {
      nlohmann::json sent = f.sent_patch();
      if (c.stored == Stored::kNone || sent.is_null()) return http_status(500);
      ItemRecord record{.uuid = kItem,
                        .enc_overview = sent["encOverview"].dump(),
                        .enc_details = sent["encDetails"].dump(),
                        .trashed = sent.value("trashed", std::string()),
                        .item_version = c.stored_version};
      // The overview's ciphertext serves as details: it still opens with the vault key but holds
      // other content, so the comparison fails on content and not on decryption.
      if (c.stored == Stored::kOtherContent) record.enc_details = sent["encOverview"].dump();
      if (c.stored == Stored::kOtherState) record.trashed = "Y";
      return item_answer(record);
    });
    DecryptedItemClient client = f.client();
    auto version = run_task(client.update_vault_item(sample_item(), VaultId(f.vault)));
    EXPECT_EQ(outcome(version), c.outcome);
    if (c.outcome == "ok") {
      // This is the version read back from the stored item; the fixture's 9 was never delivered.
      EXPECT_EQ(**version, 4);
    }
    EXPECT_EQ(f.service->lines().back(), "GET " + item_path(f.vault, kItem));
  }
  // A refusal of a patch that went out once is final: nothing is read back.
  WriteFixture f;
  f.service->answer(patch_path(f.vault, 42), http_status(409));
  DecryptedItemClient client = f.client();
  EXPECT_EQ(outcome(run_task(client.update_vault_item(sample_item(), VaultId(f.vault)))), conflict);
  // The two requests are the metadata and the PATCH; a third would be a read-back.
  EXPECT_EQ(f.service->lines().size(), 2u);
}

// A new item that the read-back does not find may still have been created
// by the lost copy: a service whose reads lag its writes does not show it
// yet. Only a host that reads again can tell; it is not told "refused".
TEST(UpdateVaultItem, ANewItemWhoseAnswerWasLostAndIsNotFoundMayHaveBeenCreated) {
  WriteFixture f;
  f.service->answer(patch_path(f.vault, 42), http_status(409).after_unanswered_copy());
  f.service->answer(item_path(f.vault, kItem), http_status(404));
  DecryptedItemClient client = f.client();
  zq_model_item::Item item = sample_item();
  // Version 0 makes the item a new one, so a 404 on reading it back does not contradict the write.
  item.metadata.version = 0;
  EXPECT_EQ(outcome(run_task(client.update_vault_item(item, VaultId(f.vault)))),
            "error when patching vault items, which may have taken effect (its answer was lost): "
            "http error: unexpected http status: 409 Conflict");
  EXPECT_EQ(f.service->lines().back(), "GET " + item_path(f.vault, kItem));
}

TEST(UpdateVaultItem, FailuresBeforeThePatchSendNoPatch) {
  std::string bad_vault_key = wrapped_vault_key(0);
  // Overwrites the first four characters of the data value; 9 is the length of the searched text,
  // up to and including the opening quote. The length of the value is kept, so the metadata still
  // reads and the failure comes only when the key is unwrapped. The search depends on the single
  // blank after the colon.
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");
  struct Case {
    std::string name;
    Reply metadata;
    // Gives the client a different MUK from the one that opens the account's keysets.
    bool other_muk = false;
    std::string outcome;
  } cases[] = {
      {"metadata fails", http_status(500), false,
       "error when retrieving vault metadata: http error: unexpected http status: 500 Internal "
       "Server Error"},
      {"keysets do not open", vault_metadata(vault_text(0), wrapped_vault_key(0), 42), true,
       "error when unlocking with MUK"},
      {"vault key does not unwrap", vault_metadata(vault_text(0), bad_vault_key, 42), false,
       "item conversion failed: conversion from model item to core vault item failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFixture f;
    f.service->answer(vault_metadata_path(f.vault), c.metadata);
    DecryptedItemClient client = f.client(c.other_muk ? other_muk() : fixture_muk());
    EXPECT_EQ(outcome(run_task(client.update_vault_item(sample_item(), VaultId(f.vault)))),
              c.outcome);
    // The metadata is requested even when the keysets do not open, so that request comes before
    // unlocking.
    EXPECT_EQ(f.service->lines(), std::vector<std::string>{"GET " + vault_metadata_path(f.vault)});
  }
}

TEST(Create, StampsBothTimesWithNowAndTakesTheServicesVersion) {
  WriteFixture f;
  DecryptedItemClient client = f.client();

  auto created = run_task(client.create(sample_item(), VaultId(f.vault)));
  ASSERT_EQ(outcome(created), "ok");
  // The sample item arrives with a creation time of its own, which create must overwrite.
  EXPECT_EQ((*created)->metadata.created_at, kNow);
  EXPECT_EQ((*created)->metadata.updated_at, kNow);
  EXPECT_EQ((*created)->metadata.version, 9);
  EXPECT_EQ((*created)->overview.title(), "Mail");
  nlohmann::json patch = f.sent_patch();
  EXPECT_EQ(patch["createdAt"], kNowText);
  EXPECT_EQ(patch["updatedAt"], kNowText);

  // Replaces the accepting answer, so the second create on the same client finds its item missing
  // from the answer.
  f.service->answer(patch_path(f.vault, 42), patch_answer("{}"));
  EXPECT_EQ(outcome(run_task(client.create(sample_item(), VaultId(f.vault)))),
            "an internal issue occurred: item was not found in the server response");
}

// The edit is the first argument and the stored item the second. Title, password and ps come from
// the edit; notes, creation time and the version sent come from the stored item.
TEST(Update, MergesTheEditIntoTheStoredItemAndStoresIt) {
  WriteFixture f;
  DecryptedItemClient client = f.client();
  // The delimiter x is needed because the title's closing bracket is followed by a quote, which
  // would end a plain raw string early.
  zq_model_item::Item edited = item_of(R"x({"title":"Mail (work)","ps":90})x",
                                       R"({"password":"new secret","notesPlain":"edited notes"})");

  auto updated = run_task(client.update(std::move(edited), sample_item(), VaultId(f.vault)));
  ASSERT_EQ(outcome(updated), "ok");
  const zq_model_item::Item& item = **updated;
  EXPECT_EQ(item.overview.title(), "Mail (work)");
  EXPECT_EQ(item.details.password(), "new secret");
  EXPECT_EQ(item.details.notes_plain(), "kept notes");
  EXPECT_EQ(item.overview.ps(), 90);
  // The stored item has no password history, so the single entry comes from replacing "old
  // secret", and it carries the time of the update.
  ASSERT_EQ(item.details.password_history().size(), 1u);
  EXPECT_EQ(item.details.password_history()[0].time(), kNow);
  EXPECT_EQ(item.metadata.updated_at, kNow);
  EXPECT_EQ(item.metadata.created_at, 1700000000);
  EXPECT_EQ(item.metadata.version, 9);

  nlohmann::json patch = f.sent_patch();
  EXPECT_EQ(patch["updatedAt"], kNowText);
  EXPECT_EQ(patch["itemVersion"], 3);  // the stored version the change is based on
  EXPECT_EQ(nlohmann::json::parse(f.opened(patch["encOverview"]))["title"], "Mail (work)");
}

TEST(Update, SendsTheStoredFileReferencesBack) {
  WriteFixture f;
  DecryptedItemClient client = f.client();
  zq_model_item::Item stored = sample_item();
  // Only the stored item has a reference, so the one in the patch cannot come from the edit.
  stored.metadata.file_references = {{zq_uuid::Uuid<zq_uuid::File>("f1"), "s1"}};

  auto updated = run_task(client.update(sample_item(), std::move(stored), VaultId(f.vault)));
  ASSERT_EQ(outcome(updated), "ok");
  EXPECT_EQ(f.sent_patch()["fileReferences"],
            nlohmann::json::parse(R"([{"fileId":"f1","signature":"s1"}])"));
}

// Adds the stored item to the service, since delete_ is given only ids and has to read the item
// before it can send it again.
struct DeleteFixture : WriteFixture {
  DeleteFixture() { serve("N"); }
  // May be called again to replace the record served. more_keys is raw JSON text for further keys
  // of the record and has to begin with a comma.
  void serve(std::string trashed, std::string more_keys = "") {
    service->answer(item_path(vault, kItem),
                    item_answer(ItemRecord{.uuid = kItem,
                                           .enc_overview = fixture_item_blob(0),
                                           .enc_details = fixture_item_blob(0),
                                           .trashed = std::move(trashed),
                                           .more_keys = std::move(more_keys)}));
  }
};

TEST(Delete, SendsTheRecordsFileReferencesBack) {
  DeleteFixture f;
  const std::string references =
      R"([{"fileId":"f1","signature":"s1"},{"fileId":"f2","signature":"s2"}])";
  f.serve("N", R"(,"fileReferences":)" + references);
  DecryptedItemClient client = f.client();

  ASSERT_EQ(outcome(run_task(client.delete_(VaultId(f.vault), ItemId(kItem)))), "ok");
  nlohmann::json patch = f.sent_patch();
  EXPECT_EQ(patch["fileReferences"], nlohmann::json::parse(references));
}

TEST(Delete, SendsTheStoredItemAgainMarkedDeleted) {
  DeleteFixture f;
  DecryptedItemClient client = f.client();

  auto deleted = run_task(client.delete_(VaultId(f.vault), ItemId(kItem)));
  ASSERT_EQ(outcome(deleted), "ok");
  // Both halves of the deletion fetch the metadata: once for reading the item, and again for the
  // write, which does not reuse the first copy.
  EXPECT_EQ(f.service->lines(), (std::vector<std::string>{
                                    "GET " + vault_metadata_path(f.vault),
                                    "GET " + item_path(f.vault, kItem),
                                    "GET " + vault_metadata_path(f.vault),
                                    "PATCH " + patch_path(f.vault, 42),
                                }));
  nlohmann::json patch = f.sent_patch();
  EXPECT_EQ(patch["trashed"], "D");
  // Unlike update, a deletion keeps the stored time and does not stamp the current one.
  EXPECT_EQ(patch["updatedAt"], std::string(kUpdatedAt));
  EXPECT_EQ(patch["createdAt"], std::string(kCreatedAt));
  EXPECT_EQ(patch["itemVersion"], 3);
  EXPECT_EQ(nlohmann::json::parse(f.opened(patch["encOverview"]))["title"], "item in " + f.vault);
}

TEST(Delete, AnInactiveItemIsNotDeletedAgain) {
  // Both values count as inactive, so an item that is "Y" is refused just like one already marked
  // "D".
  for (const char* trashed : {"Y", "D"}) {
    SCOPED_TRACE(trashed);
    DeleteFixture f;
    f.serve(trashed);
    DecryptedItemClient client = f.client();
    EXPECT_EQ(outcome(run_task(client.delete_(VaultId(f.vault), ItemId(kItem)))),
              "item is not in an active state");
    // The refusal has to come from the record that was read, before a patch is sent.
    EXPECT_TRUE(f.service->bodies(patch_path(f.vault, 42)).empty());
  }
}

TEST(Delete, APatchFailureIsTheResult) {
  DeleteFixture f;
  // Code 101 is the refusal for missing permissions; delete_ passes the write's error on without
  // wording of its own.
  f.service->answer(patch_path(f.vault, 42), patch_answer("", R"({")" + kItem + R"(":101})"));
  DecryptedItemClient client = f.client();
  EXPECT_EQ(outcome(run_task(client.delete_(VaultId(f.vault), ItemId(kItem)))),
            "item update failed: you don't have the right permissions to execute this request");
}

}  // namespace
}  // namespace zq_decrypted_item_api
