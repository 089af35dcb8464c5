/*
 * Exercises building a client and reading one item by vault and item id, against a fake service
 * that answers by path and records its requests. A fixture scripts the vault's metadata, the test
 * adds item answers, and the client shares that same service state, so an answer can still be
 * changed after the client is built. Many tests check the ordered request list beside the outcome
 * text, because it shows how far a read got: vault metadata first, then the item. Tasks go through
 * run_task, except in the concurrency test, which polls two futures by hand to interleave them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/async/future.h"
#include "zq-decrypted-item-api/tests/test_account.h"

namespace zq_decrypted_item_api {
namespace {

using namespace testing;

TEST(NewClient, FetchesTheKeysetsOnceAndNothingElse) {
  ClientFixture f;
  // Built with new_ directly, as ClientFixture::client() clears the recorded requests and would
  // drop the keysets line checked below.
  auto built =
      run_task(DecryptedItemClient::new_(std::make_unique<FakeService>(f.service), fixture_muk()));
  // Fatal on failure, since the checks below dereference both the optional (the task finished) and
  // the expected (it succeeded).
  ASSERT_TRUE(built && *built);
  EXPECT_EQ(f.service->lines(), std::vector<std::string>{"GET api/v2/account/keysets"});
  EXPECT_EQ((*built)->encrypted_keysets().size(), account()["keysets"].size());
  EXPECT_EQ((*built)->encrypted_keysets()[0].uuid.text(),
            account()["keysets"][0]["uuid"].get<std::string>());
}

TEST(NewClient, AFailedKeysetsRequestIsKeysetRetrieval) {
  ClientFixture f;
  // Takes the place of the good keysets answer that the ClientFixture constructor registered for
  // this path.
  f.service->answer("api/v2/account/keysets", http_status(500));
  auto built =
      run_task(DecryptedItemClient::new_(std::make_unique<FakeService>(f.service), fixture_muk()));
  EXPECT_EQ(outcome(built),
            "keyset retrieval failed: http error: unexpected http status: 500 Internal Server "
            "Error");

  // A successful answer whose body is valid JSON but has no "keysets" key, so the request passes
  // and reading the body fails.
  f.service->answer("api/v2/account/keysets", R"({"version":1})");
  built =
      run_task(DecryptedItemClient::new_(std::make_unique<FakeService>(f.service), fixture_muk()));
  EXPECT_EQ(outcome(built), "keyset retrieval failed: deserialization error");
}

// Serves the metadata and wrapped key of fixture vault 0 but no item, so each test registers the
// items it reads. The base is constructed first, which is why the constructor body can already use
// service.
struct GetFixture : ClientFixture {
  std::string vault = vault_text(0);

  GetFixture() {
    service->answer(vault_metadata_path(vault), vault_metadata(vault, wrapped_vault_key(0)));
  }

  // The record is turned into text here, so changes made to it after this call don't reach the
  // service.
  void serve_item(const ItemRecord& record) {
    service->answer(item_path(vault, record.uuid), item_answer(record));
  }
  // One blob serves as both overview and details: its plaintext holds a title and notesPlain, so
  // the title can be read from one part and the notes from the other.
  ItemRecord fixture_item(std::string uuid) {
    return ItemRecord{.uuid = std::move(uuid),
                      .enc_overview = fixture_item_blob(0),
                      .enc_details = fixture_item_blob(0)};
  }
};

TEST(GetByUuid, DecryptsTheItemWithItsMetadata) {
  GetFixture f;
  ItemRecord record = f.fixture_item(kItemA);
  // The three values set here differ from ItemRecord's defaults (0, 3 and "001"), so a field that
  // was not carried over would show. A faveIndex of 2 is expected to read as favorite.
  record.fave_index = 2;
  record.item_version = 12;
  record.template_uuid = "005";
  f.serve_item(record);
  DecryptedItemClient client = f.client();

  auto item = run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)));
  ASSERT_EQ(outcome(item), "ok");
  const zq_model_item::Item& got = **item;
  EXPECT_EQ(got.overview.title(), "item in " + f.vault);
  EXPECT_EQ(got.details.notes_plain(), "\u00e9t\u00e9");
  EXPECT_EQ(got.metadata.uuid.text(), kItemA);
  EXPECT_EQ(got.metadata.category, zq_q4_schema::categories::Category::from("005"));
  // The times are kCreatedAt and kUpdatedAt as Unix seconds: 22:13:20 and 22:15:00 on the same
  // day, 100 seconds apart.
  EXPECT_EQ(got.metadata.created_at, 1700000000);
  EXPECT_EQ(got.metadata.updated_at, 1700000100);
  EXPECT_EQ(got.metadata.version, 12);
  EXPECT_TRUE(got.metadata.favorite);
  EXPECT_EQ(got.metadata.state, zq_q4_schema::item::ItemState::Active);
}

TEST(GetByUuid, FetchesAVaultKeyOnlyOnce) {
  GetFixture f;
  f.serve_item(f.fixture_item(kItemA));
  f.serve_item(f.fixture_item(kItemB));
  DecryptedItemClient client = f.client();

  ASSERT_EQ(outcome(run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))), "ok");
  ASSERT_EQ(outcome(run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemB)))), "ok");
  // The second read goes straight to its item, with no second metadata line. The keysets request
  // is absent because f.client() cleared it.
  EXPECT_EQ(f.service->lines(), (std::vector<std::string>{
                                    "GET " + vault_metadata_path(f.vault),
                                    "GET " + item_path(f.vault, kItemA),
                                    "GET " + item_path(f.vault, kItemB),
                                }));
  // The query is recorded apart from the request line, so it needs its own check; request 0 is the
  // metadata request.
  EXPECT_EQ(f.service->requests()[0].query, "attrs=combined-access,accessor-previews,accessors");
}

TEST(GetByUuid, AFailedKeyFetchCachesNothing) {
  GetFixture f;
  f.serve_item(f.fixture_item(kItemA));
  f.service->answer(vault_metadata_path(f.vault), http_status(503));
  DecryptedItemClient client = f.client();
  EXPECT_EQ(outcome(run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))),
            "error when retrieving vault metadata: http error: unexpected http status: 503 "
            "Service Unavailable");

  // The same client is used again, so this read succeeds only if the earlier failure left nothing
  // behind in it.
  f.service->answer(vault_metadata_path(f.vault), vault_metadata(f.vault, wrapped_vault_key(0)));
  EXPECT_EQ(outcome(run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))), "ok");
  // Two metadata lines but one item line: the failed attempt stopped before asking for the item.
  EXPECT_EQ(f.service->lines(), (std::vector<std::string>{
                                    "GET " + vault_metadata_path(f.vault),
                                    "GET " + vault_metadata_path(f.vault),
                                    "GET " + item_path(f.vault, kItemA),
                                }));
}

// The match is exact and case-sensitive: "Y" and "D" are refused, while an empty string and a
// lowercase "y" count as active.
TEST(GetByUuid, OnlyTrashedAndDeletedItemsAreNotActive) {
  struct Case {
    std::string trashed;
    std::string outcome;
  } cases[] = {
      {"Y", "item is not in an active state"},
      {"D", "item is not in an active state"},
      {"N", "ok"},
      {"", "ok"},
      {"y", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("trashed \"" + c.trashed + "\"");
    GetFixture f;
    ItemRecord record = f.fixture_item(kItemA);
    record.trashed = c.trashed;
    // Nothing is decrypted for an item that is not active.
    if (c.outcome != "ok") record.enc_details = R"({"cty":"x","kid":"nokey","enc":"A256GCM"})";
    f.serve_item(record);
    DecryptedItemClient client = f.client();
    auto item = run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)));
    EXPECT_EQ(outcome(item), c.outcome);
    // error() may be called only when the task finished and holds no value, so both are tested
    // before the kind is read.
    if (item && !*item && c.outcome != "ok") {
      EXPECT_EQ(item->error().kind(), Error::Kind::ItemNotActive);
    }
  }
}

TEST(GetByUuid, Failures) {
  // A vault key for a keyset that exists, whose data does not unwrap.
  std::string bad_vault_key = wrapped_vault_key(0);
  // The search pattern is 9 characters long, so adding 9 lands on the first character of the data
  // value. Four characters are swapped for four, which keeps the length and leaves the JSON and
  // its other fields intact. The pattern includes the space after the colon and must match the
  // fixture's spacing: on no match, npos + 9 wraps round to 8 and the wrong text is overwritten.
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");

  struct Case {
    std::string name;
    // Runs after GetFixture's constructor, so an answer it sets for the metadata path replaces the
    // good one.
    std::function<void(GetFixture&)> setup;
    bool other_muk = false;
    std::string outcome;
    std::vector<std::string> sent;  // "M" vault metadata, "I" item
  } cases[] = {
      {"item request fails",
       [](GetFixture& f) { f.service->answer(item_path(f.vault, kItemA), http_status(404)); },
       false,
       "error when retrieving item details: http error: unexpected http status: 404 Not Found",
       {"M", "I"}},
      {"item answer does not read",
       [](GetFixture& f) { f.service->answer(item_path(f.vault, kItemA), R"({"item":{}})"); },
       false,
       "error when retrieving item details: deserialization error",
       {"M", "I"}},
      {"vault metadata fails",
       [](GetFixture& f) {
         // The item is served although it must not be requested, so the metadata answer is the
         // sole cause of the failure.
         f.serve_item(f.fixture_item(kItemA));
         f.service->answer(vault_metadata_path(f.vault), http_status(403));
       },
       false,
       "error when retrieving vault metadata: http error: unexpected http status: 403 Forbidden",
       {"M"}},
      {"keysets do not open",
       [](GetFixture& f) { f.serve_item(f.fixture_item(kItemA)); },
       true,
       "error when unlocking with MUK",
       {"M"}},
      {"vault key does not unwrap",
       [&](GetFixture& f) {
         f.serve_item(f.fixture_item(kItemA));
         // Unlike keysets that do not open, which end the read after the metadata request, a bad
         // vault key surfaces after the item was fetched, as a failure to decrypt the details.
         f.service->answer(vault_metadata_path(f.vault), vault_metadata(f.vault, bad_vault_key));
       },
       false,
       "error when decrypting item details",
       {"M", "I"}},
      {"details are not an object",
       [](GetFixture& f) {
         ItemRecord record = f.fixture_item(kItemA);
         // Valid JSON sealed with the right key, so decryption succeeds and the failure comes from
         // the top level being an array.
         record.enc_details = seal(0, "[1,2]");
         f.serve_item(record);
       },
       false,
       "error when deserializing item details of item " + kItemA,
       {"M", "I"}},
      {"details nest past the reader's bound",
       [](GetFixture& f) {
         ItemRecord record = f.fixture_item(kItemA);
         // The outer object plus 127 arrays makes 128 nested levels. The brackets balance, so
         // depth is the one thing wrong with this text.
         record.enc_details =
             seal(0, R"({"x":)" + std::string(127, '[') + std::string(127, ']') + "}");
         f.serve_item(record);
       },
       false,
       "error when deserializing item details of item " + kItemA,
       {"M", "I"}},
      {"overview does not open",
       [](GetFixture& f) {
         ItemRecord record = f.fixture_item(kItemA);
         record.enc_overview = fixture_item_blob(1);  // another vault's key
         f.serve_item(record);
       },
       false,
       "error when decrypting item overview",
       {"M", "I"}},
      {"overview is not JSON",
       [](GetFixture& f) {
         ItemRecord record = f.fixture_item(kItemA);
         record.enc_overview = seal(0, "not json");
         f.serve_item(record);
       },
       false,
       "error when deserializing item overview of item " + kItemA,
       {"M", "I"}},
      {"overview holds a lone surrogate in a key",
       [](GetFixture& f) {
         ItemRecord record = f.fixture_item(kItemA);
         // The raw string keeps the backslash, so the JSON reader sees an escape. In a key it is
         // an error, whereas ReadsLoneSurrogateEscapes expects the same escape in a value to be
         // accepted.
         record.enc_overview = seal(0, R"({"title":"T","\udc00":1})");
         f.serve_item(record);
       },
       false,
       "error when deserializing item overview of item " + kItemA,
       {"M", "I"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture and client for each case, so neither replaced answers nor a cached vault key
    // carry over and change the requests sent.
    GetFixture f;
    c.setup(f);
    DecryptedItemClient client = f.client(c.other_muk ? other_muk() : fixture_muk());
    EXPECT_EQ(outcome(run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))), c.outcome);
    std::vector<std::string> expected;
    for (const auto& step : c.sent) {
      // Any step other than "M" is taken as the item request for kItemA.
      expected.push_back(step == "M" ? "GET " + vault_metadata_path(f.vault)
                                     : "GET " + item_path(f.vault, kItemA));
    }
    EXPECT_EQ(f.service->lines(), expected);
  }
}

// Other clients write lone surrogate escapes: the item reads, with U+FFFD
// in their place.
TEST(GetByUuid, ReadsLoneSurrogateEscapes) {
  GetFixture f;
  ItemRecord record = f.fixture_item(kItemA);
  // The escape takes exactly four hex digits, d800, so the "b" after it is an ordinary character
  // of the title.
  record.enc_overview = seal(0, R"({"title":"a\ud800b"})");
  record.enc_details = seal(0, R"({"notesPlain":"\udc00"})");
  f.serve_item(record);
  DecryptedItemClient client = f.client();

  auto item = run_task(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)));
  ASSERT_EQ(outcome(item), "ok");
  // EF BF BD is U+FFFD in UTF-8. The literal is split before "b" because a hex escape takes in
  // every hex digit that follows, and "\xbdb" would be read as one escape.
  EXPECT_EQ((*item)->overview.title(),
            "a\xef\xbf\xbd"
            "b");
  EXPECT_EQ((*item)->details.notes_plain(), "\xef\xbf\xbd");
}

TEST(GetByUuid, KeysetsAreOpenedOnceAndAFailureIsNotKept) {
  GetFixture f;
  f.serve_item(f.fixture_item(kItemA));
  f.serve_item(f.fixture_item(kItemB));

  // Keysets that do not open fail every operation alike.
  DecryptedItemClient locked = f.client(other_muk());
  // The second attempt must report the same error as the first, not a different one caused by
  // state the first left behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(outcome(run_task(locked.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))),
              "error when unlocking with MUK");
  }

  // Keysets opened by one operation serve the next, also once the client
  // has moved.
  DecryptedItemClient first = f.client();
  ASSERT_EQ(outcome(run_task(first.get_by_uuid(VaultId(f.vault), ItemId(kItemA)))), "ok");
  DecryptedItemClient moved = std::move(first);
  auto item = run_task(moved.get_by_uuid(VaultId(f.vault), ItemId(kItemB)));
  ASSERT_TRUE(item && *item);
  EXPECT_EQ((*item)->metadata.uuid.text(), kItemB);
}

// Polls one future the way a host does, keeping the last code its
// continuation was called with (a stored continuation is called later, when
// the future is woken or freed).
struct Poller {
  // Atomic because the continuation may store it outside the poll call, whenever the future is
  // woken.
  std::atomic<int> code = -1;

  template <typename T>
  bool poll_once(zq_async::Future<T>& future) {
    // Cleared before each poll, so a code left by an earlier poll or a later wake-up is not
    // mistaken for this poll's result. If the future only stores the continuation, the code stays
    // -1 and the poll counts as not ready.
    code = -1;
    // The callback captures nothing, so this object's address travels as the datum. The Poller
    // must therefore stay in place for as long as the future may still call it.
    future.poll(
        [](std::uint64_t datum, std::int8_t poll_code) {
          reinterpret_cast<Poller*>(static_cast<std::uintptr_t>(datum))->code = poll_code;
        },
        reinterpret_cast<std::uintptr_t>(this));
    return code == zq_async::kPollReady;
  }
};

TEST(GetByUuid, ConcurrentMissesOfOneVaultSendOneMetadataRequest) {
  GetFixture f;
  f.serve_item(f.fixture_item(kItemA));
  f.serve_item(f.fixture_item(kItemB));
  DecryptedItemClient client = f.client();
  // Held before either future is polled, so the first one stops at its metadata request while the
  // second starts.
  auto release = f.service->hold(vault_metadata_path(f.vault));

  using Result = std::expected<zq_model_item::Item, Error>;
  // Turns an exception escaping a task into an error value; the ASSERT on both results below would
  // then fail.
  auto trap = [](std::exception_ptr) noexcept -> Result {
    return std::unexpected(Error(Error::Kind::ItemNotFound));
  };
  // Declared before the futures and so destroyed after them: freeing a future can still call a
  // stored continuation, which writes into its Poller.
  Poller first_poller, second_poller;
  zq_async::Future<Result> first(client.get_by_uuid(VaultId(f.vault), ItemId(kItemA)), trap);
  zq_async::Future<Result> second(client.get_by_uuid(VaultId(f.vault), ItemId(kItemB)), trap);
  EXPECT_FALSE(first_poller.poll_once(first));    // waits for the held metadata request
  EXPECT_FALSE(second_poller.poll_once(second));  // waits for the cache lock
  // Released once both reads are waiting. The first is then polled to its end before the second,
  // which finds the vault key cached; this also fixes the order of the item requests checked
  // below.
  release.complete(true);
  EXPECT_TRUE(first_poller.poll_once(first));
  EXPECT_TRUE(second_poller.poll_once(second));
  auto a = first.complete();
  auto b = second.complete();
  ASSERT_TRUE(a && *a && b && *b);
  EXPECT_EQ((*a)->metadata.uuid.text(), kItemA);
  EXPECT_EQ((*b)->metadata.uuid.text(), kItemB);
  EXPECT_EQ(f.service->lines(), (std::vector<std::string>{
                                    "GET " + vault_metadata_path(f.vault),
                                    "GET " + item_path(f.vault, kItemA),
                                    "GET " + item_path(f.vault, kItemB),
                                }));
}

}  // namespace
}  // namespace zq_decrypted_item_api
