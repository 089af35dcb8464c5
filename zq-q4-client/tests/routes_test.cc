/*
 * Runs the account and vault routes through a signed-in client against a scripted service, and
 * checks both what was sent and how the answer reads. Each test queues replies with on_route or
 * on_routes, runs a route to its end with run_task, turns the result into text with outcome, and
 * then looks at the exchanges the service recorded. Replies are used up in the order they were
 * queued, so they must be in place before the route runs. The patch tests also cover when a
 * request goes out a second time and how a failure after that is marked.
 */
#include <gtest/gtest.h>

#include "service-records/date_time.h"
#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/routes/vault.h"
#include "zq-q4-client/tests/route_test_util.h"

namespace zq_q4_client {
namespace {

using routes::vault::VaultApi;
using testing::ClientFixture;
using testing::Exchange;
using testing::outcome;
using testing::Reply;
using zq_test_support::run_task;
using Vault = zq_uuid::Uuid<zq_uuid::Vault>;
using Item = zq_uuid::Uuid<zq_uuid::Item>;

using testing::kJwe;
// The fields stand without their braces, so that the list case can close them as they are while
// kVaultWithAccess appends more. It must stay above kVaultWithAccess, because strings at namespace
// scope in one file are built in the order of their definitions.
const std::string kVaultHead =
    R"("uuid":"v1","type":"P","createdAt":"2026-12-16T11:55:01Z",)"
    R"("updatedAt":"2026-12-16T11:55:01Z","attrVersion":1,"contentVersion":42,"encAttrs":)" +
    kJwe + R"(,"activeItemCount":0)";
// Names vault v1, so the same text serves as a good answer to a request for v1 and as a
// misdirected one to a request for v2.
const std::string kVaultWithAccess =
    "{" + kVaultHead +
    R"(,"combinedAccess":{"accessorType":"user","accessorUuid":"u1","accessVersion":1,"acl":0,)"
    R"("leaseTimeout":0,"vaultKeySN":1,"encVaultKey":)" +
    kJwe + R"(},"accessorsPreviews":{},"access":[]})";
// An item record naming `uuid`.
std::string item_named(const std::string& uuid) {
  // The id is pasted in without JSON escaping, so it must hold no quote or backslash.
  return R"({"uuid":")" + uuid +
         R"(","createdAt":"2026-12-16T11:55:01Z","updatedAt":"2026-12-16T11:55:01Z",)"
         R"("templateUuid":"001","changerUuid":"u1","itemVersion":1,"encOverview":)" +
         kJwe + R"(,"encDetails":)" + kJwe + "}";
}

const std::string kItem = item_named("i1");

// Every route: its URL, method and body, and the record its answer reads as.
// An answer that names another item or vault than the request's path was
// sent for another request (a copy sent again and read behind its time): it
// does not read.
TEST(Routes, UrlsMethodsAndAnswers) {
  // Each call returns its outcome as text, which lets routes with different answer types share one
  // table.
  struct Case {
    std::string name;
    std::function<std::string(const AuthenticatedQ4Client&)> call;  // the outcome
    std::string answer;
    std::string url;
    std::string method;
    std::string expected = "ok";
  } cases[] = {
      {"keysets", [](const auto& c) { return outcome(run_task(routes::account::get_keysets(c))); },
       R"({"version":3,"keysets":[]})", "https://svc.example/api/v2/account/keysets?", "GET"},
      {"vault metadata",
       [](const auto& c) {
         // The value is looked at only when the task finished and the route succeeded; a failure
         // then shows up through the outcome text instead of a read of an empty result.
         auto answer = run_task(VaultApi::get_vault_metadata(c, Vault("v1")));
         if (answer && *answer) {
           EXPECT_EQ((*answer)->content_version, 42u);
         }
         return outcome(answer);
       },
       kVaultWithAccess,
       "https://svc.example/api/v3/vault/v1?attrs=combined-access,accessor-previews,accessors",
       "GET"},
      {"vault list",
       [](const auto& c) {
         // The answer is a bare array whose one vault has no combinedAccess, although the URL asks
         // for it; the list must still read.
         auto answer = run_task(routes::vault::get_vaults(c));
         if (answer && *answer) {
           EXPECT_EQ((*answer)->size(), 1u);
         }
         return outcome(answer);
       },
       "[{" + kVaultHead + "}]", "https://svc.example/api/v1/vaults?attrs=combined-access", "GET"},
      {"one item",
       [](const auto& c) {
         return outcome(run_task(routes::vault::get_vault_item(c, Vault("v1"), Item("i-1_x"))));
       },
       R"({"contentVersion":3,"item":)" + item_named("i-1_x") + "}",
       "https://svc.example/api/v1/vault/v1/item/i-1_x?", "GET"},
      {"one item, answered for another",
       [](const auto& c) {
         // The request for i2 still goes out under its own URL; it is the answer naming i1 that is
         // refused.
         return outcome(run_task(routes::vault::get_vault_item(c, Vault("v1"), Item("i2"))));
       },
       R"({"contentVersion":3,"item":)" + item_named("i1") + "}",
       "https://svc.example/api/v1/vault/v1/item/i2?", "GET", "deserialization error"},
      {"vault metadata, answered for another",
       [](const auto& c) {
         return outcome(run_task(VaultApi::get_vault_metadata(c, Vault("v2"))));
       },
       kVaultWithAccess,
       "https://svc.example/api/v3/vault/v2?attrs=combined-access,accessor-previews,accessors",
       "GET", "deserialization error"},
      {"item overviews",
       [](const auto& c) {
         // The upper-case id must reach the URL unchanged.
         return outcome(run_task(routes::vault::get_vault_items_overviews(c, Vault("V1"))));
       },
       R"({"contentVersion":3,"batchComplete":true,"items":[)" + kItem + "]}",
       "https://svc.example/api/v1/vault/V1/items/overviews?", "GET"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps recorded exchanges and queued replies from running over
    // into the next one.
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    f.service->on_route([answer = c.answer](const Exchange&) { return Reply::sealed(answer); });

    EXPECT_EQ(c.call(client), c.expected);

    // The verification made while the client was created is not among these, so a single route
    // call gives exactly one entry.
    auto routes = f.service->route_exchanges();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].request.url, c.url);
    EXPECT_EQ(routes[0].request.method, c.method);
    EXPECT_TRUE(routes[0].request.body.empty());
    EXPECT_EQ(*routes[0].request.header("ZQ-Data-Consistency"), "eventual");
  }
}

TEST(Routes, APatchThatCannotBeWrittenSendsNothing) {
  // The patch is turned into text before anything is sent, so a time that cannot be written ends
  // the call with no exchange. Year 0 begins at -62167219200, which is 719528 days of 86400
  // seconds before 1970; one second less falls outside it.
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  // One second before the year 0 begins.
  auto answer = run_task(
      VaultApi::patch_vault_items(client, Vault("v1"), 1, {testing::sample_patch(-62167219201)}));
  EXPECT_EQ(outcome(answer), "serialization error");
  EXPECT_TRUE(f.service->route_exchanges().empty());
}

// The service refuses a second copy of a patch (its item and content
// versions have moved on if the first took effect), so a patch whose pooled
// connection died before any answer goes out once more as a new request.
TEST(Routes, APatchIsSentOnceMoreOnlyAfterItsPooledConnectionDied) {
  using zq_http_fetcher::ResendHint;
  // The two hints give opposite results: only a reused connection that died permits a second copy,
  // while any doubt expressed as kNone must leave the patch failed after one request.
  for (ResendHint hint : {ResendHint::kReusedConnectionDied, ResendHint::kNone}) {
    SCOPED_TRACE(static_cast<int>(hint));
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    f.service->on_route(
        [hint](const Exchange&) { return Reply::fetch_failure(testing::transport_failure(hint)); });
    // Serves the second copy. With kNone no second request comes and this reply stays unused.
    f.service->on_route([](const Exchange&) { return Reply::sealed(R"({"contentVersion":43})"); });

    auto answer =
        run_task(VaultApi::patch_vault_items(client, Vault("v1"), 42, {testing::sample_patch(0)}));

    const bool sent_again = hint == ResendHint::kReusedConnectionDied;
    EXPECT_EQ(outcome(answer) == "ok", sent_again) << outcome(answer);
    auto routes = f.service->route_exchanges();
    ASSERT_EQ(routes.size(), sent_again ? 2u : 1u);
    if (sent_again) {
      // Asking for a new connection keeps the second copy from meeting another dead one in the
      // pool.
      EXPECT_TRUE(routes[1].request.fresh_connection);
      // The content is the same patch at version 42, but the MAC header has to differ: it carries
      // the request id, and the second copy is a new request with an id of its own.
      EXPECT_EQ(routes[1].plaintext, routes[0].plaintext);
      EXPECT_NE(*routes[1].request.header("X-Tallowick-MAC"),
                *routes[0].request.header("X-Tallowick-MAC"));
    }
  }
}

// A patch that fails after a copy of it went out unanswered is marked as
// such, also when a 401 and the session's renewal came between; the write
// layer then finds out from the stored item whether that copy took effect.
TEST(Routes, APatchThatFailsAfterAnUnansweredCopyIsMarked) {
  using zq_http_fetcher::ResendHint;
  const Reply lost =
      Reply::fetch_failure(testing::transport_failure(ResendHint::kReusedConnectionDied));
  const Reply refused = Reply::error_status(409);
  // A 401 makes the client sign in again and repeat the route through the new session.
  const Reply expired = Reply::error_status(401);
  struct Case {
    std::string name;
    // One reply for each route request, in order. For {lost, expired, refused} the first copy gets
    // no answer, the second gets the 401, and the third, sent after the renewal, gets the 409.
    std::vector<Reply> replies;
    bool marked;
  } cases[] = {
      {"refused after a lost copy", {lost, refused}, true},
      {"refused after a lost copy and a renewal", {lost, expired, refused}, true},
      {"refused after a renewal only", {expired, refused}, false},
      {"refused at once", {refused}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    f.service->on_routes(c.replies);
    auto answer =
        run_task(VaultApi::patch_vault_items(client, Vault("v1"), 42, {testing::sample_patch(0)}));
    // The error may be read only from a finished task that failed, so the test stops here
    // otherwise.
    ASSERT_TRUE(answer && !*answer);
    // The text is the same 409 in all four cases, so the mark alone tells a caller that an earlier
    // copy may have taken effect.
    EXPECT_EQ(outcome(answer), "http error: unexpected http status: 409 Conflict");
    EXPECT_EQ((*answer).error().is_after_unanswered_copy(), c.marked);
    // Renewals add a verification but no route exchange, so the count equals the number of queued
    // replies.
    EXPECT_EQ(f.service->route_exchanges().size(), c.replies.size());
  }
}

// Identifiers that would change which resource a URL names are refused
// before anything is sent.
TEST(Routes, PathIdentifiersAreCheckedBeforeAnythingIsSent) {
  // Exactly one of the two ids is bad in each row, so the expected text also shows which of them
  // was refused.
  struct Case {
    std::string vault;
    std::string item;
    std::string expected;
  } cases[] = {
      {"", "i1", "vault id is not a valid identifier"},
      {"..", "i1", "vault id is not a valid identifier"},
      {"v1/../x", "i1", "vault id is not a valid identifier"},
      {"v1?attrs=x", "i1", "vault id is not a valid identifier"},
      {"v1#", "i1", "vault id is not a valid identifier"},
      {"v%2F1", "i1", "vault id is not a valid identifier"},
      {"v1", "", "item id is not a valid identifier"},
      {"v1", "i1/../../x", "item id is not a valid identifier"},
      {"v1", "i 1", "item id is not a valid identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vault + " " + c.item);
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    EXPECT_EQ(
        outcome(run_task(routes::vault::get_vault_item(client, Vault(c.vault), Item(c.item)))),
        c.expected);
    // Rows with item i1 are those with the bad vault id, so only they are put through the routes
    // that take a vault alone; v1 would pass the check there.
    if (c.item == "i1") {
      EXPECT_EQ(outcome(run_task(VaultApi::get_vault_metadata(client, Vault(c.vault)))),
                c.expected);
      EXPECT_EQ(outcome(run_task(routes::vault::get_vault_items_overviews(client, Vault(c.vault)))),
                c.expected);
      // The vault id is refused even when the list of patches is empty.
      EXPECT_EQ(outcome(run_task(VaultApi::patch_vault_items(client, Vault(c.vault), 1, {}))),
                c.expected);
    }
    // Covers every call made above for this row, up to four of them.
    EXPECT_TRUE(f.service->route_exchanges().empty());
  }
}

}  // namespace
}  // namespace zq_q4_client
