/*
 * Runs secret references and direct reads through a DecryptedItemSource over a client whose
 * service answers are canned by path. Each test starts from a fixture with one vault and one item,
 * replaces the answers it wants to differ, and only then makes the client and the source. The
 * checks cover the resolved text, the kind of a failure, the Error kept inside it and, where it
 * matters, how many requests were sent. The client must be declared before the source, which holds
 * a reference to it.
 */
#include "zq-decrypted-item-api/item_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zq-decrypted-item-api/tests/test_account.h"
#include "zq-secret-reference/resolve.h"

namespace zq_decrypted_item_api {
namespace {

using namespace testing;
using zq_secret_reference::ItemSourceError;

// One vault named "Private" holding one item titled "item in <vault>" with
// the notes "été".
struct SourceFixture : ClientFixture {
  std::string vault = vault_text(0);

  // Answers are stored by path and a later answer to the same path replaces the earlier one, so a
  // test can start from this working account and break a single route.
  SourceFixture() {
    service->answer(vault_metadata_path(vault), vault_metadata(vault, wrapped_vault_key(0)));
    // The listed vault carries no combined access, so its key has to come from the metadata answer
    // set just above.
    service->answer(
        "api/v1/vaults",
        "[{" +
            vault_head(vault, 7,
                       seal(0, R"({"uuid":")" + vault + R"(","name":"Private","type":"P"})")) +
            "}]");
    serve_item("N");
  }
  // Sets the item's own answer and the vault's overviews from one record, so both agree on its
  // state. Calling it again replaces both: "N" gives an item that can be read, "Y" one that is
  // reported as not active.
  void serve_item(std::string trashed) {
    ItemRecord record{.uuid = kItem,
                      .enc_overview = fixture_item_blob(0),
                      .enc_details = fixture_item_blob(0),
                      .trashed = std::move(trashed)};
    service->answer(item_path(vault, kItem), item_answer(record));
    // The details are cleared only after the item's answer has been built. The overviews then
    // carry the record without them, while the full answer keeps them.
    record.enc_details.clear();
    service->answer(overviews_path(vault),
                    R"({"contentVersion":7,"batchComplete":true,"items":[)" + record.json() + "]}");
  }
};

struct ResolveCase {
  std::string reference;
  std::string outcome;  // the resolved text, or the error's text
};

// The resolved text, or the error's text.
std::string resolved(const std::string& reference, DecryptedItemSource& source) {
  // There are two layers to unwrap: the outer value is missing when the task did not finish, and
  // the inner one holds either the secret or an error. The separate text for the first keeps a
  // stuck task from looking like a failed lookup.
  auto value = run_task(zq_secret_reference::resolve(reference, source));
  if (!value) return "not finished";
  if (!*value) return zq_log::loggable::loggable_text(value->error());
  return std::string((*value)->view());
}

// Calls the source's three reads directly, without the resolver, so a failure here points at the
// source or the client below it.
TEST(DecryptedItemSource, GivesTitlesNamesAndItems) {
  SourceFixture f;
  DecryptedItemClient client = f.client();
  DecryptedItemSource source(client);

  auto vaults = run_task(source.list_vaults_attributes());
  ASSERT_TRUE(vaults && *vaults);
  ASSERT_EQ((*vaults)->size(), 1u);
  EXPECT_EQ((**vaults)[0].uuid->text(), f.vault);
  EXPECT_EQ((**vaults)[0].name, "Private");

  auto items = run_task(source.list_items_overviews(VaultId(f.vault)));
  ASSERT_TRUE(items && *items);
  ASSERT_EQ((*items)->size(), 1u);
  EXPECT_EQ((**items)[0].uuid.text(), kItem);
  EXPECT_EQ((**items)[0].title, "item in " + f.vault);

  auto item = run_task(source.get_by_uuid(VaultId(f.vault), ItemId(kItem)));
  ASSERT_TRUE(item && *item);
  // The title above came from the overview; the notes come from the details, so this covers the
  // second of the item's two sealed parts.
  EXPECT_EQ((*item)->details.notes_plain(), "\u00e9t\u00e9");
}

TEST(DecryptedItemSource, KeepsTheErrorAndMarksInactiveItems) {
  SourceFixture f;
  f.serve_item("Y");
  f.service->answer("api/v1/vaults", http_status(500));
  DecryptedItemClient client = f.client();
  DecryptedItemSource source(client);

  auto item = run_task(source.get_by_uuid(VaultId(f.vault), ItemId(kItem)));
  ASSERT_TRUE(item && !*item);
  EXPECT_EQ(item->error().kind(), ItemSourceError::Kind::ItemNotActive);
  // The original Error must be reachable inside the source's error. The assertion stops the test
  // before the next line would dereference a null pointer.
  ASSERT_NE(item->error().get_if<Error>(), nullptr);
  EXPECT_EQ(item->error().get_if<Error>()->kind(), Error::Kind::ItemNotActive);

  auto vaults = run_task(source.list_vaults_attributes());
  ASSERT_TRUE(vaults && !*vaults);
  EXPECT_EQ(vaults->error().kind(), ItemSourceError::Kind::ServiceFailure)
      << "a server failure says nothing of the vaults";
  // The text is the wrapped Error's own, with nothing added by the source. The prefix "unable to
  // retrieve item" seen in a later test appears only when a reference is resolved.
  EXPECT_EQ(zq_log::loggable::loggable_text(vaults->error()),
            "error when retrieving all vaults metadata: http error: unexpected http status: 500 "
            "Internal Server Error");
}

// The first row names vault and item by id, the second by name and title in a different letter
// case, and "notes" and "notesPlain" reach the same field. The last two rows tell a missing item
// from a missing vault.
TEST(DecryptedItemSource, ResolvesSecretReferences) {
  SourceFixture f;
  DecryptedItemClient client = f.client();
  DecryptedItemSource source(client);

  const ResolveCase cases[] = {
      {"zq://" + f.vault + "/" + kItem + "/notes", "\u00e9t\u00e9"},
      {"zq://private/ITEM IN " + f.vault + "/notesPlain", "\u00e9t\u00e9"},
      {"zq://Private/nothing/notes", "no item matched the secret reference query"},
      {"zq://Nowhere/x/notes", "no vault matched the secret reference query"},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(resolved(c.reference, source), c.outcome) << c.reference;
}

// A lookup by id that the service gave no answer about (none in time, not
// sent, a server failure, an answer sent for another request: a faulty
// service or proxy sent an earlier one again) says nothing of the vault or
// item: the resolution
// ends with it, sending nothing more, instead of searching by title and
// reporting a reference that matches nothing. A refusal still leads to the
// title search.
TEST(DecryptedItemSource, ResolutionEndsWithALookupTheServiceGaveNoAnswerTo) {
  const zq_q4_client::Error no_answer =
      zq_q4_client::Error::http(zq_http_fetcher::Error::Transport{zq_http_fetcher::ClientError(
          zq_http_fetcher::ClientError::Kind::Request,
          "the service did not answer within the time limit of 30 seconds", std::nullopt)});
  const zq_q4_client::Error not_sent(zq_q4_client::Error::Kind::NotSentServiceDidNotAnswer);
  const std::string not_sent_text =
      "the service did not answer: a request of this client got no answer within the time limit "
      "while this one waited its turn, so this one was not sent";
  struct Case {
    std::string name;
    std::string path;  // the request that fails
    Reply failure;
    std::string outcome;
    std::size_t requests;
  };
  // A well-formed record of a different item. Served at the path of kItem, it must be rejected as
  // a bad answer and not be taken for the item asked for.
  const ItemRecord another_item{.uuid = kItemB,
                                .enc_overview = fixture_item_blob(0),
                                .enc_details = fixture_item_blob(0),
                                .trashed = "N"};
  // Only lends its vault id while the table is built. Each case below makes its own fixture, so
  // its request count starts afresh.
  SourceFixture paths;
  // The counts follow the order of a lookup by id: vault metadata first, then the item. A failure
  // at the metadata stops after 1 request and one at the item after 2. A 404 for the item lets the
  // title search run, which sends 2 more and makes 4.
  const Case cases[] = {
      {"item: no answer", item_path(paths.vault, kItem), no_answer,
       "unable to retrieve item: error when retrieving item details: http error: error issuing "
       "the request with libcurl: the service did not answer within the time limit of 30 seconds",
       2},
      {"vault key: not sent", vault_metadata_path(paths.vault), not_sent,
       "unable to retrieve item: error when retrieving vault metadata: " + not_sent_text, 1},
      {"item: server failure", item_path(paths.vault, kItem), http_status(503),
       "unable to retrieve item: error when retrieving item details: http error: unexpected http "
       "status: 503 Service Unavailable",
       2},
      {"item: another item's answer", item_path(paths.vault, kItem), item_answer(another_item),
       "unable to retrieve item: error when retrieving item details: deserialization error", 2},
      {"item: refused", item_path(paths.vault, kItem), http_status(404),
       "no item matched the secret reference query", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceFixture f;
    // Comes after the fixture's constructor so that it replaces the good answer for this one path;
    // the other routes still work.
    f.service->answer(c.path, c.failure);
    DecryptedItemClient client = f.client();
    DecryptedItemSource source(client);
    EXPECT_EQ(resolved("zq://" + f.vault + "/" + kItem + "/notes", source), c.outcome);
    EXPECT_EQ(f.service->requests().size(), c.requests)
        << ::testing::PrintToString(f.service->lines());
  }
}

// An item whose overview does not read fails only itself: titles of the
// other items of its vault still resolve, by the vault's id or name.
TEST(DecryptedItemSource, ResolvesTitlesPastAnUnreadableItem) {
  SourceFixture f;
  const ItemRecord readable{
      .uuid = kItem, .enc_overview = fixture_item_blob(0), .enc_details = fixture_item_blob(0)};
  // 127 arrays inside the outer object make 128 levels. The brackets balance, so it is the depth
  // that keeps this text from being read.
  const std::string too_deep =
      R"({"title":"Deep","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // Sealed with the vault's own key, so decryption succeeds and the failure comes from reading the
  // plaintext.
  const ItemRecord unreadable{
      .uuid = kItemB, .enc_overview = seal(0, too_deep), .enc_details = fixture_item_blob(0)};
  // The unreadable record goes first: a listing that stopped at it would never reach the readable
  // one.
  f.service->answer(overviews_path(f.vault),
                    R"({"contentVersion":7,"batchComplete":true,"items":[)" + unreadable.json() +
                        "," + readable.json() + "]}");
  f.service->answer(item_path(f.vault, kItemB), item_answer(unreadable));
  DecryptedItemClient client = f.client();
  DecryptedItemSource source(client);

  // The last row asks for the title written in the unreadable overview. It must find nothing,
  // which shows that no title is salvaged from a text that fails to read.
  const ResolveCase cases[] = {
      {"zq://" + f.vault + "/item in " + f.vault + "/notes", "\u00e9t\u00e9"},
      {"zq://Private/ITEM IN " + f.vault + "/notes", "\u00e9t\u00e9"},
      {"zq://Private/Deep/notes", "no item matched the secret reference query"},
  };
  for (const ResolveCase& c : cases)
    EXPECT_EQ(resolved(c.reference, source), c.outcome) << c.reference;
  // Read by its id, it names itself.
  auto item = run_task(source.get_by_uuid(VaultId(f.vault), ItemId(kItemB)));
  ASSERT_TRUE(item && !*item);
  // A read of one item has nothing to leave out, so it fails, and the id at the end of the text
  // says which item is at fault.
  EXPECT_EQ(zq_log::loggable::loggable_text(item->error()),
            "error when deserializing item overview of item " + kItemB);
}

}  // namespace
}  // namespace zq_decrypted_item_api
