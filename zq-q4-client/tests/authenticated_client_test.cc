/*
 * Runs routes of an authenticated client against the fixture's scripted service and checks what
 * was sent, in which session and with what outcome. A test queues replies with on_route, then
 * either runs a route to its end with run_task or steps it with PolledTask while hold_requests
 * keeps requests waiting for release_one. Making the client already costs one sign-in and one
 * verification, so sign-in counts start at 1 and exchanges() starts with a verification, which
 * route_exchanges() leaves out. Sessions are told apart by their index in the fixture's list of
 * known sessions, starting at 0.
 */
#include "zq-q4-client/authenticated_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/zq-log/loggable.h"
#include "service-records/date_time.h"
#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/routes/vault.h"
#include "zq-q4-client/tests/route_test_util.h"

namespace zq_q4_client {
namespace {

using namespace std::chrono_literals;
using routes::vault::VaultApi;
using testing::ClientFixture;
using testing::Exchange;
using testing::outcome;
using testing::PolledTask;
using testing::Reply;
using zq_http_fetcher::Method;
using zq_test_support::run_task;

// A complete keysets record. The failure table below breaks it in two ways: by leaving out
// "keysets" and by adding text after the closing brace.
const std::string kKeysets = R"({"version":1,"keysets":[]})";
using testing::kJwe;

Reply keysets_reply(const Exchange&) { return Reply::sealed(kKeysets); }

// A missing header gives an empty string, so a comparison with a known id fails as an ordinary
// expectation instead of dereferencing null.
std::string sent_session_id(const Exchange& exchange) {
  const auto* id = exchange.request.header("X-Tallowick-Session-Id");
  return id ? std::string(id->view()) : "";
}

TEST(AuthenticatedClient, RouteRequestsCarryTheDefaultHeaderOnTopOfTheirOwn) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->on_route(keysets_reply);
  f.service->on_route(keysets_reply);

  auto plain = run_task(routes::account::get_keysets(client));
  static constexpr std::array<std::string_view, 4> kSegments = {"api", "v2", "account", "keysets"};
  // Brings a conflicting value for the default header and one header of its own, to show which of
  // them reach the wire.
  auto own = run_task(request_with_headers(
      client, Method::kGet, kSegments, Headers{{"ZQ-Data-Consistency", "strong"}, {"Mine", "1"}},
      Bytes{}, zq_q4_types::keyset::KeysetsResponse::deserialize));

  EXPECT_EQ(outcome(plain), "ok");
  EXPECT_EQ(outcome(own), "ok");
  auto routes = f.service->route_exchanges();
  ASSERT_EQ(routes.size(), 2u);
  for (const Exchange& route : routes) {
    // The question mark stays in the URL although the query is empty.
    EXPECT_EQ(route.request.url, "https://svc.example/api/v2/account/keysets?");
    EXPECT_EQ(route.request.method, "GET");
    EXPECT_TRUE(route.request.body.empty());
    ASSERT_NE(route.request.header("ZQ-Data-Consistency"), nullptr);
    // Holds for both requests: the default replaces the "strong" that the second caller asked for,
    // while its "Mine" header, checked below, is kept.
    EXPECT_EQ(*route.request.header("ZQ-Data-Consistency"), "eventual");
    EXPECT_EQ(sent_session_id(route), testing::kKnownSessions[0].id);
    EXPECT_NE(route.request.header("X-Tallowick-MAC"), nullptr);
    EXPECT_NE(route.request.header("ZQ-Throttling-Token"), nullptr);
  }
  EXPECT_EQ(routes[0].request.header("Mine"), nullptr);
  ASSERT_NE(routes[1].request.header("Mine"), nullptr);
  EXPECT_TRUE(routes[0].request.header("X-Tallowick-MAC")->view().starts_with("v1|1001|"))
      << "the verification used the first request id";
}

TEST(AuthenticatedClient, RequestCheckFailsBeforeAnythingIsLockedOrSent) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  static constexpr std::array<std::string_view, 1> kSegments = {"x"};
  // With requests held, one that was sent by mistake would be left waiting for a release that this
  // test does not give.
  f.service->hold_requests(true);

  // A GET may not carry a body. The next request has an empty body but a method that parses and is
  // still not supported, so the two reach different checks.
  auto with_body = run_task(request(client, Method::kGet, kSegments, to_bytes("{}"),
                                    zq_q4_types::keyset::KeysetsResponse::deserialize));
  auto head = run_task(request(client, *Method::from_text("HEAD"), kSegments, Bytes{},
                               zq_q4_types::keyset::KeysetsResponse::deserialize));

  EXPECT_EQ(outcome(with_body),
            "an internal issue occurred: request body unsupported for http method");
  EXPECT_EQ(outcome(head), "an internal issue occurred: unsupported http method");
  EXPECT_TRUE(f.service->route_exchanges().empty());
}

// Follows one route through 401, sign-in, verification and repetition, and checks that the caller
// sees only the final answer.
TEST(AuthenticatedClient, A401RenewsTheSessionOnceAndRepeatsTheRequest) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  f.service->on_route([](const Exchange&) { return Reply::sealed(R"({"contentVersion":43})"); });
  // The argument is the creation time in Unix seconds: 1797422101 is the 2026-12-16T11:55:01Z
  // expected in the body below.
  auto patch = testing::sample_patch(1797422101);

  auto answer = run_task(
      VaultApi::patch_vault_items(client, zq_uuid::Uuid<zq_uuid::Vault>("v1"), 42, {patch}));

  ASSERT_EQ(outcome(answer), "ok");
  EXPECT_EQ((*answer)->content_version, 43);
  EXPECT_EQ(f.sign_in_count(), 2);
  auto exchanges = f.service->exchanges();
  ASSERT_EQ(exchanges.size(), 4u);  // verify, patch, verify, patch
  EXPECT_TRUE(exchanges[2].is_verification());
  EXPECT_EQ(exchanges[2].session, 1u) << "the new session is verified before it is used";
  const Exchange& first = exchanges[1];
  const Exchange& repeated = exchanges[3];
  // Both sends must carry the same URL, method and plaintext: the repetition is the whole request
  // again, differing in its session.
  for (const Exchange* e : {&first, &repeated}) {
    EXPECT_EQ(e->request.url, "https://svc.example/api/v3/vault/v1/42/items?");
    EXPECT_EQ(e->request.method, "PATCH");
    EXPECT_EQ(e->plaintext, R"([{"uuid":"i1","itemVersion":2,"encOverview":)" + kJwe +
                                R"(,"encDetails":)" + kJwe +
                                R"(,"templateUuid":"001","createdAt":"2026-12-16T11:55:01Z",)"
                                R"("updatedAt":"1970-01-01T00:00:01Z","encryptedBy":"vk"}])");
    EXPECT_EQ(*e->request.header("ZQ-Data-Consistency"), "eventual");
  }
  EXPECT_EQ(first.session, 0u);
  EXPECT_EQ(repeated.session, 1u);
  EXPECT_TRUE(repeated.request.header("X-Tallowick-MAC")->view().starts_with("v1|2001|"))
      << "the repetition takes the new session's second request id";
}

// What ends a route after its first send, and how many sends, sign-ins and
// renewals it took.
TEST(AuthenticatedClient, FailuresAfterTheFirstSend) {
  // route_sends leaves verifications out, and sign_ins includes the one that made the client. A
  // second 401 therefore gives 2 and 2: one renewal and one repetition, after which the route
  // gives up. A failed renewal gives 1 and 2, because the attempt counts as a sign-in but the
  // request is not repeated.
  struct Case {
    std::string name;
    std::vector<Reply> replies;  // route answers in order
    bool refresh_fails;
    std::string expected;
    std::size_t route_sends;
    int sign_ins;
  } cases[] = {
      {"second 401",
       {Reply::error_status(401), Reply::error_status(401)},
       false,
       "http error: unexpected http status: 401 Unauthorized",
       2,
       2},
      {"500 after 401",
       {Reply::error_status(401), Reply::error_status(500)},
       false,
       "http error: unexpected http status: 500 Internal Server Error",
       2,
       2},
      {"403",
       {Reply::error_status(403)},
       false,
       "http error: unexpected http status: 403 Forbidden",
       1,
       1},
      {"500",
       {Reply::error_status(500)},
       false,
       "http error: unexpected http status: 500 Internal Server Error",
       1,
       1},
      {"not sealed", {Reply::raw_bytes("{}")}, false, "decryption error", 1, 1},
      {"not the record", {Reply::sealed(R"({"version":1})")}, false, "deserialization error", 1, 1},
      {"text after the record",
       {Reply::sealed(kKeysets + " x")},
       false,
       "deserialization error",
       1,
       1},
      {"renewal fails",
       {Reply::error_status(401)},
       true,
       "signing in again: unable to register device",
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new client for each case, so that the counts start afresh and no unused reply reaches the
    // next case.
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    f.service->on_routes(c.replies);
    // Set after the client was made, so the failure hits the renewal and not the first sign-in.
    if (c.refresh_fails) f.fail_next_sign_in(Error(Error::Kind::UnableToRegisterDevice));

    auto answer = run_task(routes::account::get_keysets(client));

    EXPECT_EQ(outcome(answer), c.expected);
    EXPECT_EQ(f.service->route_exchanges().size(), c.route_sends);
    EXPECT_EQ(f.sign_in_count(), c.sign_ins);
  }
}

TEST(AuthenticatedClient, AFailedRenewalKeepsTheOldSessionForTheNextRoute) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  f.fail_next_sign_in(Error(Error::Kind::InvalidSessionId));
  // The prefix comes from in_renewal and tells a failed renewal from a failed first sign-in.
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))),
            "signing in again: invalid session id");

  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  auto routes = f.service->route_exchanges();
  ASSERT_EQ(routes.size(), 2u);
  // Still session 0: the failed sign-in put nothing in its place, and the next route uses the old
  // session without signing in first.
  EXPECT_EQ(routes[1].session, 0u);
}

TEST(AuthenticatedClient, IdleSessionsAreRenewedBeforeTheFirstSend) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();

  // The limit is exclusive: idle for exactly 1800 seconds passes, and the route that follows marks
  // the session as used at this moment.
  f.clock.advance(1800s);
  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  EXPECT_EQ(f.sign_in_count(), 1) << "exactly 1800 seconds idle is not expired";

  // Idle time counts from the last use, not from the sign-in. The clock now stands 3600 seconds
  // and 1 nanosecond after the start, but the session has been idle for 1800 seconds and 1
  // nanosecond, just enough to expire.
  f.clock.advance(1800s + 1ns);
  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  EXPECT_EQ(f.sign_in_count(), 2);
  auto exchanges = f.service->exchanges();
  ASSERT_EQ(exchanges.size(), 4u);  // verify, keysets, verify, keysets
  EXPECT_TRUE(exchanges[2].is_verification());
  EXPECT_EQ(exchanges[3].session, 1u);

  // A 401 right after an idle renewal still costs one more renewal.
  f.clock.advance(3600s);
  // Answers the send made with the session that the idle renewal has just put in place; the next
  // reply answers the repetition.
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  // Two sign-ins so far, a third for the idle session and a fourth for the 401. The third hands
  // out session 2 and the fourth starts the list again at 0.
  EXPECT_EQ(f.sign_in_count(), 4);
  EXPECT_EQ(f.service->route_exchanges().back().session, 0u)
      << "sessions 2 and 0 (wrapped around) were handed out";
}

// The renewal comes before the send, so its failure ends the route with nothing sent. The old
// session stays in place and stays expired, which makes the next route sign in again.
TEST(AuthenticatedClient, AFailedIdleRenewalIsTriedAgainByTheNextRoute) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.clock.advance(1801s);
  f.fail_next_sign_in(Error(Error::Kind::DeletedDevice));
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))),
            "signing in again: deleted device");
  EXPECT_TRUE(f.service->route_exchanges().empty());

  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  // The client's own sign-in, the failed one and the successful one. The failed attempt used up no
  // known session, so the route goes out in session 1.
  EXPECT_EQ(f.sign_in_count(), 3);
  EXPECT_EQ(f.service->route_exchanges().at(0).session, 1u);
}

// With the clock a second behind the last use, the idle time can't be measured, and the session
// counts as expired rather than as fresh.
TEST(AuthenticatedClient, TheWallClockGoingBackExpiresTheSession) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.clock.advance(-1s);
  f.service->on_route(keysets_reply);
  EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
  EXPECT_EQ(f.sign_in_count(), 2);
}

// Two routes of one client: the second waits for the session lock until the
// first has read its answer, so their requests never overlap.
TEST(AuthenticatedClient, OneRequestInFlightPerClient) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->hold_requests(true);
  f.service->on_route(keysets_reply);
  f.service->on_route(keysets_reply);

  PolledTask first(routes::account::get_keysets(client));
  PolledTask second(routes::account::get_keysets(client));
  // The order of these polls sets the order in the queue: the first takes the lock and sends, the
  // second finds it taken and suspends.
  EXPECT_FALSE(first.poll());
  EXPECT_FALSE(second.poll());
  EXPECT_EQ(f.service->route_exchanges().size(), 1u) << "the second waits for the session lock";

  f.service->release_one();
  EXPECT_TRUE(first.woken());
  // This poll lets the route read its answer and finish, which gives up its hold of the lock.
  EXPECT_TRUE(first.poll());
  EXPECT_EQ(outcome(first.result()), "ok");
  EXPECT_TRUE(second.woken()) << "releasing the lock wakes the waiting route";
  // Being woken sends nothing by itself. This poll takes the lock and puts the request on the
  // wire, where it is held like the first.
  EXPECT_FALSE(second.poll());
  EXPECT_EQ(f.service->route_exchanges().size(), 2u);
  f.service->release_one();
  EXPECT_TRUE(second.poll());
  EXPECT_EQ(outcome(second.result()), "ok");
  EXPECT_EQ(f.service->max_in_flight(), 1);
}

// A transport failure of the fetcher; with `no_answer`, no byte of an answer
// came within the time limit.
zq_http_fetcher::Error fetch_error(std::string text, bool no_answer = false) {
  // The hint asks for no resend, and the counts of sends below rely on each of these failures
  // standing for a single send.
  return zq_http_fetcher::Error::Transport{
      zq_http_fetcher::ClientError(zq_http_fetcher::ClientError::Kind::Request, std::move(text),
                                   std::nullopt),
      zq_http_fetcher::ResendHint::kNone, no_answer};
}

// The whole text of the NotSentServiceDidNotAnswer error, compared word for word, so a change of
// its wording has to be made here too.
const std::string kNotSent =
    "the service did not answer: a request of this client got no answer within the time limit "
    "while this one waited its turn, so this one was not sent";

// A request that got no answer within the time limit fails the routes then
// waiting for the session lock, which send nothing; a route started later
// sends as usual. Any other failure leaves the waiting routes to send.
TEST(AuthenticatedClient, RoutesWaitingBehindAnUnansweredRequestFailWithoutSending) {
  // The no_answer flag decides what happens to the waiting routes, not the text of the failure.
  struct Case {
    std::string name;
    zq_http_fetcher::Error first;
    std::string waiting;
  } cases[] = {
      {"no answer", fetch_error("the service did not answer", true), kNotSent},
      {"cut short", fetch_error("answer was cut short"), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    f.service->hold_requests(true);
    // Capturing the case by reference is sound because it outlives the fixture, which is made anew
    // inside the loop.
    f.service->on_route([&c](const Exchange&) { return Reply::fetch_failure(c.first); });
    PolledTask first(routes::account::get_keysets(client));
    PolledTask second(routes::account::get_keysets(client));
    PolledTask third(routes::account::get_keysets(client));
    // All three are polled before the release, since a route that joins the line after the failure
    // counts as a later call and would send.
    EXPECT_FALSE(first.poll());
    EXPECT_FALSE(second.poll());
    EXPECT_FALSE(third.poll());
    f.service->release_one();
    EXPECT_TRUE(first.poll());
    EXPECT_EQ(outcome(first.result()), "http error: " + zq_log::loggable::loggable_text(c.first));
    // Serves both outcomes. A refused route is done at its first poll; one that may send is still
    // pending then, and needs its request released and a second poll.
    auto finish = [&](auto& waiting) {
      // A refused route leaves this reply in the queue. That does no harm, as the replies queued
      // from here on are all alike.
      f.service->on_route(keysets_reply);
      bool done = waiting.poll();
      if (!done) {
        f.service->release_one();
        done = waiting.poll();
      }
      ASSERT_TRUE(done);
      EXPECT_EQ(outcome(waiting.result()), c.waiting);
    };
    // The second goes first because the lock is handed on in the order of waiting; the third gets
    // its turn once the second has finished.
    finish(second);
    finish(third);
    // The failed request alone, or that one and the two that were waiting.
    const std::size_t sent = c.waiting == "ok" ? 3 : 1;
    EXPECT_EQ(f.service->route_exchanges().size(), sent);
    // The last route is run by run_task, with nothing to release its request, so the service has
    // to answer at once.
    f.service->hold_requests(false);
    f.service->on_route(keysets_reply);
    EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
    EXPECT_EQ(f.service->route_exchanges().size(), sent + 1);
  }
}

// The routes of one call, one after the other, as an invocation that reads
// twice sends them.
zq_async::Task<std::vector<std::string>> two_routes_of_one_call(
    const AuthenticatedQ4Client& client) {
  std::vector<std::string> outcomes;
  for (int i = 0; i < 2; ++i) {
    // Both routes are awaited inside one task, which makes them one call. Two run_task calls would
    // be two calls, and the second would be free to send.
    auto answer = co_await routes::account::get_keysets(client);
    // An error is recorded and the loop goes on, because what the second route does after a failed
    // first one is the point of the tests that use this.
    outcomes.push_back(answer ? "ok" : answer.error().to_string());
  }
  co_return outcomes;
}

// A request that got no answer within the time limit ends its call: the
// call's later routes send nothing (so a call that met an outage ends
// within one limit), while a call made afterwards sends as usual. Any other
// failure leaves the call free to go on.
TEST(AuthenticatedClient, ACallWhoseRequestGotNoAnswerSendsNothingMore) {
  // `second` is the outcome of the call's second route, and `sent` counts the requests that both
  // routes put on the wire.
  struct Case {
    std::string name;
    zq_http_fetcher::Error first;
    std::string second;
    std::size_t sent;
  } cases[] = {
      {"no answer", fetch_error("the service did not answer", true), kNotSent, 1},
      {"broken off", fetch_error("connection broken off"), "ok", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    AuthenticatedQ4Client client = f.client();
    // The failure meets the first route. The keysets reply after it is for the second, and stays
    // in the queue when that one is refused.
    f.service->on_route([&c](const Exchange&) { return Reply::fetch_failure(c.first); });
    f.service->on_route(keysets_reply);
    auto outcomes = run_task(two_routes_of_one_call(client));
    ASSERT_TRUE(outcomes);
    EXPECT_EQ(*outcomes, (std::vector<std::string>{
                             "http error: " + zq_log::loggable::loggable_text(c.first), c.second}));
    EXPECT_EQ(f.service->route_exchanges().size(), c.sent);
    f.service->on_route(keysets_reply);
    // A task of its own and so a new call: it sends even after the unanswered request.
    EXPECT_EQ(outcome(run_task(routes::account::get_keysets(client))), "ok");
    EXPECT_EQ(f.service->route_exchanges().size(), c.sent + 1);
  }
}

// A renewal after a 401 runs under the session lock: a route started
// meanwhile sends nothing before the repetition has been answered, and then
// uses the new session.
TEST(AuthenticatedClient, TheSessionLockIsHeldThroughARenewal) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  // Holding each request makes every stage of the renewal a point where the second route could
  // slip in if the lock were free.
  f.service->hold_requests(true);
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  f.service->on_route(keysets_reply);
  f.service->on_route(keysets_reply);

  PolledTask first(routes::account::get_keysets(client));
  PolledTask second(routes::account::get_keysets(client));
  EXPECT_FALSE(first.poll());
  EXPECT_FALSE(second.poll());
  for (int step = 0; step < 3; ++step) {  // the 401, the verification, the repetition
    // One waiting request at each stage, although the second route is ready to send throughout.
    ASSERT_EQ(f.service->waiting(), 1u);
    f.service->release_one();
    bool done = first.poll();
    EXPECT_EQ(done, step == 2);
    // Releasing the 401 brings the verification, which is not a route exchange, so the count stays
    // at 1. Releasing the verification brings the repetition and makes it 2. Releasing the
    // repetition ends the first route.
    EXPECT_EQ(f.service->route_exchanges().size(), step == 0 ? 1u : 2u);
  }
  EXPECT_EQ(outcome(first.result()), "ok");
  // The lock is free now, so this poll sends the second route's request.
  EXPECT_FALSE(second.poll());
  f.service->release_one();
  EXPECT_TRUE(second.poll());
  EXPECT_EQ(outcome(second.result()), "ok");
  auto exchanges = f.service->exchanges();
  // Verification, refused route, verification, repetition, and then the second route, at index 4
  // and in the new session.
  ASSERT_EQ(exchanges.size(), 5u);
  EXPECT_EQ(exchanges[4].session, 1u);
  EXPECT_EQ(f.service->max_in_flight(), 1);
}

// A route dropped while its request is on the wire (the host freed or
// cancelled the operation): the request keeps the session lock until its
// exchange has ended, so the next route of the client sends only then.
TEST(AuthenticatedClient, ADroppedRouteKeepsTheLockUntilItsRequestLeavesTheWire) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->hold_requests(true);
  // Two replies, because the dropped route's request is still answered and takes the first.
  f.service->on_route(keysets_reply);
  f.service->on_route(keysets_reply);
  {
    PolledTask dropped(routes::account::get_keysets(client));
    EXPECT_FALSE(dropped.poll());
    ASSERT_EQ(f.service->waiting(), 1u);
  }
  PolledTask next(routes::account::get_keysets(client));
  // The dropped task's own hold is gone, but its request has a copy, so the lock is still taken.
  EXPECT_FALSE(next.poll());
  EXPECT_EQ(f.service->route_exchanges().size(), 1u) << "sent while the dropped one was in flight";

  f.service->release_one();  // the dropped route's answer arrives, unseen
  // The end of the exchange dropped the last copy of the hold, and that wakes the next route
  // without any help from the dropped one.
  EXPECT_TRUE(next.woken());
  EXPECT_FALSE(next.poll());
  EXPECT_EQ(f.service->route_exchanges().size(), 2u);
  f.service->release_one();
  EXPECT_TRUE(next.poll());
  EXPECT_EQ(outcome(next.result()), "ok");
  EXPECT_EQ(f.service->max_in_flight(), 1);
}

// A route dropped in the middle of a renewal leaves the old session in
// place; its verification request keeps the session lock until answered.
TEST(AuthenticatedClient, ARouteDroppedDuringARenewalKeepsTheOldSession) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->hold_requests(true);
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  {
    PolledTask route(routes::account::get_keysets(client));
    EXPECT_FALSE(route.poll());
    // Releases the 401. The poll that follows signs in again and leaves the new session's
    // verification on the wire, the point at which the route is dropped.
    f.service->release_one();
    EXPECT_FALSE(route.poll());
    ASSERT_TRUE(f.service->exchanges().back().is_verification());
    EXPECT_EQ(f.service->exchanges().back().session, 1u);
  }
  f.service->on_route(keysets_reply);
  PolledTask next(routes::account::get_keysets(client));
  EXPECT_FALSE(next.poll());
  // The client's first verification, the route that got the 401, and the verification of the new
  // session.
  EXPECT_EQ(f.service->exchanges().size(), 3u) << "sent while the verification was in flight";
  // Lets the next route's request be answered at once, so a single poll finishes it. The
  // verification already waiting still has to be released.
  f.service->hold_requests(false);
  f.service->release_one();  // the dropped route's verification, answered unseen
  EXPECT_TRUE(next.woken());
  EXPECT_TRUE(next.poll());
  EXPECT_EQ(outcome(next.result()), "ok");
  // The new session replaces the old one after its verification, a step the dropped task did not
  // reach, so the next route goes out in session 0.
  EXPECT_EQ(f.service->route_exchanges().back().session, 0u);
  EXPECT_EQ(f.service->max_in_flight(), 1);
}

// The user lock is taken only around the comparison of a verification: it
// is free while a route's request is on its way.
TEST(AuthenticatedClient, TheUserLockIsNotHeldAcrossRequests) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->hold_requests(true);
  // No reply is queued for this route and its outcome is not checked; it is here to have a request
  // on the wire.
  PolledTask route(routes::account::get_keysets(client));
  EXPECT_FALSE(route.poll());
  PolledTask user(client.session_refresher().user_id());
  // Done at the first poll: reading the user id waits neither for the session lock, which the
  // route holds, nor for the answer.
  EXPECT_TRUE(user.poll());
  f.service->release_one();
  EXPECT_TRUE(route.poll());
}

}  // namespace
}  // namespace zq_q4_client
