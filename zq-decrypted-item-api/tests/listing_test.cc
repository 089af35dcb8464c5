/*
 * Checks the client's three listings: a vault's items as a list, the same items handed one by one
 * to a callback, and the vaults with their attributes. Each test sets service answers by path,
 * runs a listing to its end, and compares the outcome text and often the exact requests. Two
 * things recur: an overview that decrypts but can't be read drops only its item, while a failed
 * decryption fails the whole listing; and vault keys stay in the client's cache, so the order of
 * calls on one client matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zq-decrypted-item-api/tests/test_account.h"

namespace zq_decrypted_item_api {
namespace {

using namespace testing;

// The comma is added only once something has been written, so two records give "a,b" and an empty
// vector gives an empty items array.
std::string overviews_answer(const std::vector<ItemRecord>& records) {
  std::string items;
  for (const auto& record : records) items += (items.empty() ? "" : ",") + record.json();
  return R"({"contentVersion":7,"batchComplete":true,"items":[)" + items + "]}";
}

// Adds a working metadata answer for one vault. The overviews are left to each test, and a path
// without an answer gets status 404.
struct ListFixture : ClientFixture {
  std::string vault = vault_text(0);

  ListFixture() {
    service->answer(vault_metadata_path(vault), vault_metadata(vault, wrapped_vault_key(0)));
  }
  // Makes a record as a listing carries it, with no details. The sealed overview holds the title
  // "item in " followed by the vault's id.
  ItemRecord overview_record(std::string uuid, std::string trashed) {
    return ItemRecord{.uuid = std::move(uuid),
                      .enc_overview = fixture_item_blob(0),
                      .enc_details = "",
                      .trashed = std::move(trashed)};
  }
};

// The three records differ in their trashed value, "N", "Y" and "D", and all must be listed:
// unlike reading one item, listing does not filter by state.
TEST(ListItemsOverviews, GivesEveryRecordInOrderWhateverItsState) {
  ListFixture f;
  ItemRecord b = f.overview_record(kItemB, "Y");
  // The middle record gets its own template and title, so a mix-up between neighbouring records
  // would show.
  b.template_uuid = "xyz";
  b.enc_overview = seal(0, R"({"title":"Second"})");
  f.service->answer(overviews_path(f.vault), overviews_answer({f.overview_record(kItemA, "N"), b,
                                                               f.overview_record(kItemC, "D")}));
  DecryptedItemClient client = f.client();

  auto listed = run_task(client.list_items_overviews(VaultId(f.vault)));
  // Must hold before the double dereference below: "ok" means that the task finished and that it
  // gave a list, not an error.
  ASSERT_EQ(outcome(listed), "ok");
  const auto& items = **listed;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].uuid.text(), kItemA);
  EXPECT_EQ(items[0].overview.title(), "item in " + f.vault);
  EXPECT_EQ(items[0].template_uuid.text(), "001");
  EXPECT_EQ(items[0].vault_uuid.text(), f.vault);
  EXPECT_EQ(items[1].uuid.text(), kItemB);
  EXPECT_EQ(items[1].overview.title(), "Second");
  EXPECT_EQ(items[1].template_uuid.text(), "xyz");
  EXPECT_EQ(items[2].uuid.text(), kItemC);
  // The overviews first, then the vault key.
  EXPECT_EQ(f.service->lines(), (std::vector<std::string>{"GET " + overviews_path(f.vault),
                                                          "GET " + vault_metadata_path(f.vault)}));
}

// Even with nothing to decrypt, the listing fetches the vault's metadata and opens the keysets, so
// a failure of either is reported and not hidden behind an empty list.
TEST(ListItemsOverviews, AnAnswerWithoutItemsStillNeedsTheVaultKey) {
  struct Case {
    std::string name;
    std::string answer;
    // Only whether this is empty counts. The "x" in the rows is never sent; it leaves the
    // fixture's good answer in place.
    std::string metadata;  // empty: the metadata request fails
    bool other_muk = false;
    std::string outcome;
  } cases[] = {
      {"no items key", R"({"contentVersion":7,"batchComplete":true})", "x", false, "ok"},
      {"null items", R"({"contentVersion":7,"batchComplete":true,"items":null})", "x", false, "ok"},
      {"empty items", R"({"contentVersion":7,"batchComplete":true,"items":[]})", "x", false, "ok"},
      {"metadata fails", R"({"contentVersion":7,"batchComplete":true})", "", false,
       "error when retrieving vault metadata: http error: unexpected http status: 404 Not Found"},
      {"keysets do not open", R"({"contentVersion":7,"batchComplete":true})", "x", true,
       "error when unlocking with MUK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f;
    if (c.metadata.empty()) f.service->answer(vault_metadata_path(f.vault), http_status(404));
    f.service->answer(overviews_path(f.vault), c.answer);
    DecryptedItemClient client = f.client(c.other_muk ? other_muk() : fixture_muk());
    auto listed = run_task(client.list_items_overviews(VaultId(f.vault)));
    EXPECT_EQ(outcome(listed), c.outcome);
    // The list may be read only in the rows that succeed; in the others the result holds an error.
    if (c.outcome == "ok") {
      EXPECT_TRUE((*listed)->empty());
    }
    // Both requests go out in each row, the failing ones included: the overviews, then the
    // metadata.
    EXPECT_EQ(f.service->lines().size(), 2u);
  }
}

// Failing to decrypt is treated more strictly than failing to read: here one error replaces the
// whole list, although the first row's first record is good.
TEST(ListItemsOverviews, OneBadRecordFailsTheWholeList) {
  std::string bad_vault_key = wrapped_vault_key(0);
  // The text searched for is 9 characters long, so adding 9 lands on the first character of the
  // data value. Overwriting 4 characters keeps the length and the JSON intact but spoils the
  // wrapped key. The search depends on the exact spacing in wrapped_vault_key.
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");
  struct Case {
    std::string name;
    std::string second_overview;
    std::string vault_key;
    std::string outcome;
  } cases[] = {
      {"overview under another key", fixture_item_blob(2), wrapped_vault_key(0),
       "error when decrypting item overview"},
      {"vault key does not unwrap", fixture_item_blob(0), bad_vault_key,
       "error when decrypting item overview"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListFixture f;
    f.service->answer(vault_metadata_path(f.vault), vault_metadata(f.vault, c.vault_key));
    ItemRecord second = f.overview_record(kItemB, "N");
    // In the first row only this record is bad. In the second both records are sealed correctly
    // and the vault key is what fails, yet the outcome text is the same.
    second.enc_overview = c.second_overview;
    f.service->answer(overviews_path(f.vault),
                      overviews_answer({f.overview_record(kItemA, "N"), second}));
    DecryptedItemClient client = f.client();
    EXPECT_EQ(outcome(run_task(client.list_items_overviews(VaultId(f.vault)))), c.outcome);
  }
}

// An overview that does not read fails only its own item: the listing
// leaves it out and goes on.
TEST(ListItemsOverviews, AnUnreadableOverviewLeavesOutOnlyItsItem) {
  const std::string nested =
      R"({"title":"Deep","x":)" + std::string(127, '[') + std::string(127, ']') + "}";
  // These decrypt but don't read, each for its own reason: not an object, not JSON, nested 128
  // levels deep, a lone surrogate in a key, and a text that breaks off after a complete title. The
  // last checks that a title already read is not handed out when the rest fails.
  const std::string unreadable[] = {
      "[]", "not json", nested, R"({"title":"Key","\ud800":1})", R"({"title":"a","title":)",
  };
  for (const std::string& overview : unreadable) {
    // Cut to 40 characters because the nested text would flood the trace.
    SCOPED_TRACE(overview.substr(0, 40));
    ListFixture f;
    ItemRecord second = f.overview_record(kItemB, "N");
    second.enc_overview = seal(0, overview);
    ItemRecord third = f.overview_record(kItemC, "N");
    // The escape reaches the JSON reader as written, since this is a raw string. A lone surrogate
    // in a value is replaced and the item stays, whereas the same escape in a key, above, makes
    // the overview unreadable.
    third.enc_overview = seal(0, R"({"title":"Third \ud800"})");
    f.service->answer(overviews_path(f.vault),
                      overviews_answer({f.overview_record(kItemA, "N"), second, third}));
    DecryptedItemClient client = f.client();

    auto listed = run_task(client.list_items_overviews(VaultId(f.vault)));
    ASSERT_EQ(outcome(listed), "ok");
    // Three records went in and two come out. The third moves up to index 1, so positions in the
    // list are not positions in the service's answer.
    ASSERT_EQ((*listed)->size(), 2u);
    EXPECT_EQ((**listed)[0].uuid.text(), kItemA);
    EXPECT_EQ((**listed)[1].uuid.text(), kItemC);
    // The three bytes are U+FFFD, the replacement character, in UTF-8.
    EXPECT_EQ((**listed)[1].overview.title(), "Third \xef\xbf\xbd");

    std::vector<std::string> each;
    // The callback form must leave out the same item. Strings are copied out of each element
    // because the callback is only lent a reference.
    auto shown = run_task(
        client.for_each_item_overview(VaultId(f.vault), [&](const ListedItemOverview& item) {
          each.push_back(std::string(item.uuid) + " " + std::string(item.overview.title().view()));
        }));
    ASSERT_EQ(outcome(shown), "ok");
    EXPECT_EQ(each, (std::vector<std::string>{kItemA + " item in " + f.vault,
                                              kItemC + " Third \xef\xbf\xbd"}));
  }
}

// The overviews are requested before the vault key, so a failure there leaves a single request in
// the record.
TEST(ListItemsOverviews, AFailedRequestSendsNothingMore) {
  ListFixture f;
  f.service->answer(overviews_path(f.vault), http_status(500));
  DecryptedItemClient client = f.client();
  EXPECT_EQ(outcome(run_task(client.list_items_overviews(VaultId(f.vault)))),
            "error when retrieving item overviews: http error: unexpected http status: 500 "
            "Internal Server Error");
  EXPECT_EQ(f.service->lines(), std::vector<std::string>{"GET " + overviews_path(f.vault)});
}

// What a listing shows of each element, one line each.
std::string shown(std::string_view uuid, std::string_view code,
                  const zq_model_item::ListedOverview& overview) {
  std::string line =
      std::string(uuid) + " " + std::string(code) + " " + std::string(overview.title().view());
  // Sites are added in their order with address, label and the mode's number, so a lost label, a
  // changed mode or a swapped pair makes the lines differ.
  for (const auto& url : overview.websites()) {
    line += " [" + std::string(url.url.view()) + " " + std::string(url.label.view()) + " " +
            std::to_string(static_cast<int>(url.mode)) + "]";
  }
  return line;
}

// Listing straight into what a listing shows gives what the full listing
// gives, with the same requests and outcomes.
TEST(ForEachItemOverview, AgreesWithTheFullListing) {
  std::string bad_vault_key = wrapped_vault_key(0);
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");
  // The bare 3 between the two sites is not an object. Both ways of listing have to treat such an
  // entry alike.
  const std::string websites =
      R"({"title":"Web","URLs":[{"u":"https://a.example","l":"main","m":"host"},3,)"
      R"({"u":"https://b.example","m":"never"}],"ainfo":"x"})";
  // A row states only inputs. The expected result is whatever the full listing gives, so a new row
  // needs no outcome, but a mistake common to both listings would not show here.
  struct Case {
    std::string name;
    std::vector<std::string> overviews;  // sealed with the vault's key unless already sealed
    std::string answer_tail = "";        // replaces the items when not empty
    std::string vault_key = "";          // the fixture's key when empty
    bool metadata_fails = false;
  } cases[] = {
      {"three items", {R"({"title":"One"})", websites, R"({"url":"https://legacy.example"})"}},
      {"escapes and unknown keys",
       {R"({"title":"café "q"","x":[1,{"y":null}],"URLs":[{"u":"\/p"}]})"}},
      {"an overview is an array", {R"({"title":"One"})", "[]"}},
      {"an overview is not JSON", {R"({"title":"One"})", R"({"title":)"}},
      {"lone surrogate escapes", {R"({"title":"\udc00x","URLs":[{"u":"\ud800"}]})"}},
      {"an overview under another key", {R"({"title":"One"})", fixture_item_blob(2)}},
      {"the vault key does not unwrap", {R"({"title":"One"})"}, "", bad_vault_key},
      {"no items", {}, R"({"contentVersion":7,"batchComplete":true})"},
      {"the metadata request fails", {R"({"title":"One"})"}, "", "", true},
      {"a bad record", {}, R"({"contentVersion":7,"batchComplete":true,"items":[{}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ItemRecord> records;
    for (std::size_t i = 0; i < c.overviews.size(); ++i) {
      // A text starting with the "cty" key is taken as already sealed and passed on as it is,
      // which is how the blob under another key gets in. Plaintext for a new row must not start
      // that way.
      const std::string& overview = c.overviews[i];
      records.push_back(ItemRecord{
          .uuid = "item" + std::to_string(i) + "aaaaaaaaaaaaaaaaaaaaaa",
          .enc_overview = overview.starts_with(R"({"cty")") ? overview : seal(0, overview),
          .enc_details = "",
          .template_uuid = i == 1 ? "005" : "001"});
    }
    // A non-empty answer_tail replaces the whole answer, not just the items, and the records built
    // above are then unused.
    const std::string answer = c.answer_tail.empty() ? overviews_answer(records) : c.answer_tail;
    // Each run has its own fixture and client, so the second listing can't profit from a vault key
    // cached by the first, and both request records start afresh.
    auto run = [&](auto list) {
      ListFixture f;
      // A failing metadata request takes precedence over a replaced key. With neither set, the
      // fixture's good answer stays.
      if (c.metadata_fails) {
        f.service->answer(vault_metadata_path(f.vault), http_status(404));
      } else if (!c.vault_key.empty()) {
        f.service->answer(vault_metadata_path(f.vault), vault_metadata(f.vault, c.vault_key));
      }
      f.service->answer(overviews_path(f.vault), answer);
      DecryptedItemClient client = f.client();
      std::vector<std::string> lines = list(client, f.vault);
      // The requests follow the items in the same vector, so the one comparison at the end covers
      // results and traffic together.
      for (const std::string& request : f.service->lines()) lines.push_back(request);
      return lines;
    };
    const auto full = run([](const DecryptedItemClient& client, const std::string& vault) {
      auto listed = run_task(client.list_items_overviews(VaultId(vault)));
      std::vector<std::string> lines{outcome(listed)};
      if (listed && *listed) {
        for (const auto& item : **listed) {
          // The full overview is first reduced to the listed form, so both sides are printed by
          // the same function from the same type.
          zq_model_item::ListedOverview overview;
          overview.assign(item.overview);
          lines.push_back(shown(item.uuid.text(), item.template_uuid.text(), overview));
        }
      }
      return lines;
    });
    const auto each = run([](const DecryptedItemClient& client, const std::string& vault) {
      std::vector<std::string> shown_items;
      // Keeps the item_count given with the last element. It may exceed the number of calls: with
      // one readable and one unreadable overview, one element is shown while the count covers
      // both.
      std::size_t count = 0;
      auto listed = run_task(
          client.for_each_item_overview(VaultId(vault), [&](const ListedItemOverview& item) {
            shown_items.push_back(shown(item.uuid, item.template_uuid, item.overview));
            count = item.item_count;
          }));
      std::vector<std::string> lines{outcome(listed)};
      // Elements are compared only after success. When a later record fails, the callback may
      // already have seen earlier ones, whereas the full listing gives nothing but its error.
      if (lines[0] == "ok") {
        // Unreadable items count too.
        EXPECT_TRUE(shown_items.empty() || count >= shown_items.size());
        lines.insert(lines.end(), shown_items.begin(), shown_items.end());
      }
      return lines;
    });
    EXPECT_EQ(each, full);
  }
}

// A vault record of the listing, its attributes sealed with its own key.
std::string listed_vault(std::size_t index, std::string_view attributes, bool with_access) {
  // One index selects the vault's id, the key that seals its attributes and the wrapped key in its
  // access, so the three always belong together.
  std::string record = "{" + vault_head(vault_text(index), 7, seal(index, attributes));
  if (with_access) record += R"(,"combinedAccess":)" + combined_access(wrapped_vault_key(index));
  return record + "}";
}

// The name is put into the JSON unescaped, so it must not contain quotes or backslashes.
std::string attributes_of(std::size_t index, std::string_view name) {
  return R"({"uuid":")" + vault_text(index) + R"(","name":")" + std::string(name) +
         R"(","type":"P"})";
}

// Vault 0 brings its key along in the listing and vault 1 does not, so a single call exercises
// both ways of getting a key.
TEST(ListVaultsAttributes, DecryptsEveryVaultAndCachesTheKeys) {
  ClientFixture f;
  f.service->answer("api/v1/vaults", "[" + listed_vault(0, attributes_of(0, "Private"), true) +
                                         "," + listed_vault(1, attributes_of(1, "Shared"), false) +
                                         "]");
  f.service->answer(vault_metadata_path(vault_text(1)),
                    vault_metadata(vault_text(1), wrapped_vault_key(1)));
  DecryptedItemClient client = f.client();

  auto listed = run_task(client.list_vaults_attributes());
  ASSERT_EQ(outcome(listed), "ok");
  ASSERT_EQ((*listed)->size(), 2u);
  EXPECT_EQ((**listed)[0].name, "Private");
  EXPECT_EQ((**listed)[0].uuid->text(), vault_text(0));
  EXPECT_EQ((**listed)[1].name, "Shared");
  // Only the vault without combined access needs its metadata.
  EXPECT_EQ(
      f.service->lines(),
      (std::vector<std::string>{"GET api/v1/vaults", "GET " + vault_metadata_path(vault_text(1))}));
  // This query asks the service to include the combined access, which spares a metadata request
  // for each vault that has it.
  EXPECT_EQ(f.service->requests()[0].query, "attrs=combined-access");

  // Both keys are cached now: listing a vault's items sends one request.
  f.service->clear_requests();
  // This test sets no metadata answer for vault 0, so the listing below relies on the key that
  // came with the vault list.
  f.service->answer(overviews_path(vault_text(0)), R"({"contentVersion":7,"batchComplete":true})");
  EXPECT_EQ(outcome(run_task(client.list_items_overviews(VaultId(vault_text(0))))), "ok");
  EXPECT_EQ(f.service->lines(), std::vector<std::string>{"GET " + overviews_path(vault_text(0))});
}

// A key that came with the vault list must win over one cached earlier; otherwise a client that
// once cached an unusable key would go on failing with it.
TEST(ListVaultsAttributes, AListedKeyReplacesTheCachedOne) {
  ClientFixture f;
  const std::string vault = vault_text(0);
  std::string bad_vault_key = wrapped_vault_key(0);
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");
  f.service->answer(vault_metadata_path(vault), vault_metadata(vault, bad_vault_key));
  f.service->answer(
      overviews_path(vault),
      R"({"contentVersion":7,"batchComplete":true,"items":[)" +
          ItemRecord{.uuid = kItemA, .enc_overview = fixture_item_blob(0), .enc_details = ""}
              .json() +
          "]}");
  // The same client serves the whole test, since the cache being checked belongs to it.
  DecryptedItemClient client = f.client();
  // The cached key does not unwrap.
  EXPECT_EQ(outcome(run_task(client.list_items_overviews(VaultId(vault)))),
            "error when decrypting item overview");

  // The metadata path still answers with the spoilt key, so the final success can come only from
  // the key in this listing.
  f.service->answer("api/v1/vaults",
                    "[" + listed_vault(0, attributes_of(0, "Private"), true) + "]");
  EXPECT_EQ(outcome(run_task(client.list_vaults_attributes())), "ok");
  EXPECT_EQ(outcome(run_task(client.list_items_overviews(VaultId(vault)))), "ok");
}

TEST(ListVaultsAttributes, Outcomes) {
  // Spoils the key of vault 1, which the table lists after a good vault 0.
  std::string bad_vault_key = wrapped_vault_key(1);
  bad_vault_key.replace(bad_vault_key.find("\"data\": \"") + 9, 4, "AAAA");
  // One bad vault fails the entire listing, both when its key does not unwrap and when its
  // attributes don't read; an unreadable item overview, by contrast, is just left out. An empty
  // list still needs the keysets to open. Vault 2 has no metadata answer set, so its request ends
  // in the fake's 404.
  struct Case {
    std::string name;
    // Either an answer's text or an error, so one field can describe a service that replies and
    // one that fails. The rows spell out std::string to select the text.
    Reply listing;
    bool other_muk = false;
    std::string outcome;
  } cases[] = {
      {"empty list", std::string("[]"), false, "ok"},
      {"empty list, keysets do not open", std::string("[]"), true, "error when unlocking with MUK"},
      {"request fails", http_status(401), false,
       "error when retrieving all vaults metadata: http error: unexpected http status: 401 "
       "Unauthorized"},
      {"not a list", std::string("{}"), false,
       "error when retrieving all vaults metadata: deserialization error"},
      {"one key does not unwrap",
       "[" + listed_vault(0, attributes_of(0, "A"), true) + ",{" +
           vault_head(vault_text(1), 7, seal(1, attributes_of(1, "B"))) + R"(,"combinedAccess":)" +
           combined_access(bad_vault_key) + "}]",
       false, "error when decrypting vault overview"},
      {"attributes do not read",
       "[" + listed_vault(0, attributes_of(0, "A"), true) + "," +
           listed_vault(1, R"({"name":"no type"})", true) + "]",
       false, "error when deserializing vault overview"},
      {"metadata of a vault without access fails",
       "[" + listed_vault(2, attributes_of(2, "C"), false) + "]", false,
       "error when retrieving vault metadata: http error: unexpected http status: 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    f.service->answer("api/v1/vaults", c.listing);
    DecryptedItemClient client = f.client(c.other_muk ? other_muk() : fixture_muk());
    auto listed = run_task(client.list_vaults_attributes());
    EXPECT_EQ(outcome(listed), c.outcome);
    // Both rows that succeed answer with an empty list, which is why emptiness is checked here. A
    // successful row with vaults in it would need its own expectation.
    if (c.outcome == "ok") {
      EXPECT_TRUE((*listed)->empty());
    }
  }
}

}  // namespace
}  // namespace zq_decrypted_item_api
