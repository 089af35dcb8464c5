/*
 * Checks how a client gets its first session, how it replaces one, and what it keeps when a
 * replacement is refused. Creating a client signs in and then verifies the new session with the
 * service; a route that meets a 401 or an idle session leads through the same two steps before the
 * route is sent or repeated. The fixture records sign-ins and exchanges separately, and each
 * exchange names the session it came through, 0 for the first and 1 for the renewed one. Replies
 * for a later verification must be queued before the route that sets off the renewal.
 */
#include "zq-q4-client/session_refresher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "zq-q4-client/routes/account.h"
#include "zq-q4-client/routes/auth.h"
#include "zq-q4-client/tests/route_test_util.h"

namespace zq_q4_client {
namespace {

using testing::ClientFixture;
using testing::Exchange;
using testing::kKnownSessions;
using testing::Reply;
using zq_test_support::run_task;

// Gives none both when no user is recorded and when the task did not finish, so a comparison with
// a known user fails in either case.
std::optional<zq_uuid::Uuid<zq_uuid::User>> recorded_user(const AuthenticatedQ4Client& client) {
  auto user = run_task(client.session_refresher().user_id());
  return user ? *user : std::nullopt;
}

TEST(SessionRefresher, CreationSignsInOnceAndVerifiesTheFirstSession) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();

  EXPECT_EQ(f.sign_in_count(), 1);
  auto exchanges = f.service->exchanges();
  ASSERT_EQ(exchanges.size(), 1u);
  const Exchange& verify = exchanges[0];
  EXPECT_EQ(verify.request.url, "https://svc.example/api/v2/auth/verify?");
  EXPECT_EQ(verify.request.method, "POST");
  EXPECT_EQ(verify.session, 0u);
  // Compared as whole text, which fixes the order of the fields and the explicit null for the
  // device as well as the values.
  EXPECT_EQ(verify.plaintext, std::string(R"({"sessionID":")") + std::string(kKnownSessions[0].id) +
                                  R"(","clientVerifyHash":")" +
                                  std::string(kKnownSessions[0].client_hash) +
                                  R"(","client":"Kestrelle SDK/0.1","device":null})");
  EXPECT_EQ(verify.request.header("ZQ-Data-Consistency"), nullptr)
      << "verification carries no default headers";
  // The fixture's throttling token has to reach the verification too, not just the sign-in checked
  // at the end.
  ASSERT_NE(verify.request.header("ZQ-Throttling-Token"), nullptr);
  EXPECT_TRUE(verify.request.header("X-Tallowick-MAC")->view().starts_with("v1|1000|"))
      << "the first request of a session uses the seeded request id";
  EXPECT_EQ(recorded_user(client), zq_uuid::Uuid<zq_uuid::User>(testing::kUser));
  EXPECT_EQ(f.sign_ins->extra_headers.at(0), (Headers{{"ZQ-Throttling-Token", "tok"}}));
}

// Answers that a first verification must refuse, and the ones it takes.
TEST(SessionRefresher, VerificationAnswers) {
  const std::string user = std::string(testing::kUser);
  const std::string hash(kKnownSessions[0].server_hash);
  // The table separates two kinds of refusal. A hash that decodes but does not match, being too
  // short or from another session, is an invalid session hash; one that does not decode, such as
  // "a+b/" with characters outside the base64url alphabet, is a deserialization error. Padding at
  // the end and unknown keys are accepted, while a repeated key is not.
  struct Case {
    std::string name;
    Reply reply;
    std::string expected;
  } cases[] = {
      {"correct", Reply::sealed(testing::verify_answer(0)), "ok"},
      {"padded hash",
       Reply::sealed(R"({"userUuid":")" + user + R"(","serverVerifyHash":")" + hash + "=\"}"),
       "ok"},
      {"array form", Reply::sealed(R"([")" + user + R"(",")" + hash + "\"]"), "ok"},
      {"unknown key skipped",
       Reply::sealed(R"({"x":[1,{}],"userUuid":")" + user + R"(","serverVerifyHash":")" + hash +
                     "\"}"),
       "ok"},
      {"hash one byte short",
       Reply::sealed(R"({"userUuid":")" + user + R"(","serverVerifyHash":")" +
                     "8k2n-bxaN3RHViExVJ4QXezqXfmT-fIn5mj5X7ZE8w" +  // the first 31 bytes
                     "\"}"),
       "invalid session hash error"},
      {"hash of another session", Reply::sealed(testing::verify_answer(1)),
       "invalid session hash error"},
      {"hash not base64url",
       Reply::sealed(R"({"userUuid":")" + user + R"(","serverVerifyHash":"a+b/"})"),
       "deserialization error"},
      {"no user", Reply::sealed(R"({"serverVerifyHash":")" + hash + "\"}"),
       "deserialization error"},
      {"user twice",
       Reply::sealed(R"({"userUuid":"a","userUuid":"a","serverVerifyHash":")" + hash + "\"}"),
       "deserialization error"},
      {"trailing text", Reply::sealed(testing::verify_answer(0) + "x"), "deserialization error"},
      {"not sealed", Reply::raw_bytes("{}"), "decryption error"},
      {"401", Reply::error_status(401), "http error: unexpected http status: 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientFixture f;
    // Has to be set before create, because the verification happens inside it.
    f.service->on_verification([reply = c.reply](const Exchange&) { return reply; });
    auto created = f.create();
    EXPECT_EQ(created ? "ok" : created.error().to_string(), c.expected);
    // This holds for the 401 as well, which would make a route sign in again.
    EXPECT_EQ(f.service->exchanges().size(), 1u) << "a verification is never repeated";
    EXPECT_EQ(f.sign_in_count(), 1);
  }
}

TEST(SessionRefresher, CreationStopsAtAFailedSignIn) {
  ClientFixture f;
  // The failure comes before there is a session to verify, so the error passes through unchanged
  // and the service sees no request.
  f.fail_next_sign_in(Error(Error::Kind::InvalidSecretKey));
  auto created = f.create();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().to_string(), "invalid secret key");
  EXPECT_TRUE(f.service->exchanges().empty());
}

// After a 401 the new session is verified; the service reports another user.
TEST(SessionRefresher, ALaterVerificationOfAnotherUserFailsAndKeepsTheOldSession) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  // The answer carries the right hash for session 1, so the user id is the sole reason for the
  // refusal.
  f.service->on_verification([](const Exchange&) {
    return Reply::sealed(testing::verify_answer(1, "OTHERUSERAAAAAAAAAAAAAAAAA"));
  });

  auto answer = run_task(routes::account::get_keysets(client));
  // The route reports why the renewal failed, not the 401 that set it off.
  EXPECT_EQ(testing::outcome(answer), "signing in again: invalid user id error");
  EXPECT_EQ(recorded_user(client), zq_uuid::Uuid<zq_uuid::User>(testing::kUser));

  f.service->on_route(
      [](const Exchange&) { return Reply::sealed(R"({"version":1,"keysets":[]})"); });
  auto again = run_task(routes::account::get_keysets(client));
  EXPECT_EQ(testing::outcome(again), "ok");
  auto routes = f.service->route_exchanges();
  // One exchange is the request that met the 401 and the other is the later call; the first
  // request was not repeated, since no new session took over.
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[1].session, 0u) << "the refused session was never put in place";
}

TEST(SessionRefresher, SameUserOnALaterVerificationIsAccepted) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  // Only the 401 is queued, so the repeated request gets the fixture's plain {} answer. The
  // deserialization error below therefore shows that the repetition was sent and answered.
  f.service->on_route([](const Exchange&) { return Reply::error_status(401); });
  auto answer = run_task(routes::account::get_keysets(client));
  EXPECT_EQ(testing::outcome(answer), "deserialization error") << "{} is no keysets answer";
  auto routes = f.service->route_exchanges();
  ASSERT_EQ(routes.size(), 2u);
  EXPECT_EQ(routes[1].session, 1u) << "the repetition went through the new session";
}

// Sign-in and verification are never sent twice, so neither may meet a
// pooled connection that the service is closing: each goes out on a new
// one, for the first session and for a renewal after the clock moved on
// past the idle limit. The route requests around them use the pool.
// Each sign-in and its verification run in a connection scope of their own,
// never on the shared pool; route requests use the shared pool.
TEST(SessionRefresher, EachSignInAndItsVerificationRunInAConnectionScopeOfTheirOwn) {
  ClientFixture f;
  AuthenticatedQ4Client client = f.client();
  // One reply for the route before the idle time and one for the route after it.
  for (int route = 0; route < 2; ++route) {
    f.service->on_route(
        [](const Exchange&) { return Reply::sealed(R"({"version":1,"keysets":[]})"); });
  }
  EXPECT_EQ(testing::outcome(run_task(routes::account::get_keysets(client))), "ok");
  // One second past the limit, so the next route has to renew the session before it sends
  // anything.
  f.clock.advance(AuthenticatedSession::kIdleLimit + std::chrono::seconds(1));
  EXPECT_EQ(testing::outcome(run_task(routes::account::get_keysets(client))), "ok");

  EXPECT_EQ(f.sign_in_count(), 2) << "the idle session was renewed";
  std::vector<const void*> scopes;
  // The recorded sign-ins still hold the scopes, so two different scopes cannot show the same
  // address.
  for (const auto& scope : f.sign_ins->scopes) scopes.push_back(scope.get());
  ASSERT_EQ(scopes.size(), 2u);
  EXPECT_NE(scopes[0], nullptr);
  EXPECT_NE(scopes[1], nullptr);
  EXPECT_NE(scopes[0], scopes[1]);
  // A null scope stands for the shared pool.
  std::vector<std::pair<bool, const void*>> seen;  // (verification, scope)
  for (const Exchange& exchange : f.service->exchanges()) {
    seen.emplace_back(exchange.is_verification(), exchange.scope);
    // The separation comes from the scope alone; no request, not even a verification, asks for a
    // fresh connection by its flag.
    EXPECT_FALSE(exchange.request.fresh_connection);
  }
  // In order: the first verification in its own scope, a route on the pool, the renewal's
  // verification in the second scope, and a route on the pool again.
  EXPECT_EQ(seen, (std::vector<std::pair<bool, const void*>>{
                      {true, scopes[0]}, {false, nullptr}, {true, scopes[1]}, {false, nullptr}}));
}

}  // namespace
}  // namespace zq_q4_client
