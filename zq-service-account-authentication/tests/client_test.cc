/*
 * Tests how an unauthenticated client is built, with and without a throttling token, and how the
 * authenticator signs in through a session it is given. A FakeFetcher takes the place of the
 * network: a test queues the answers first, runs the task, then inspects the requests the fetcher
 * recorded. The scripted sign-in makes four requests: lookup, reauthorisation, second lookup and
 * SRP exchange. Token times come from a clock the test itself moves, so renewal can be checked to
 * the second.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "tests/support/run_task.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-service-account-authentication/authenticator.h"
#include "zq-service-account-authentication/sign_in.h"
#include "zq-service-account-authentication/tests/sign_in_test_util.h"
#include "zq-service-account-authentication/unauthenticated_client.h"

namespace zq_service_account_authentication {
namespace {

using zq_q4_client::testing::FakeFetcher;
using zq_q4_client::testing::SentRequest;
using zq_test_support::run_task;

// The seed is one repeated byte, as only its length matters to these tests: 32 bytes are accepted
// and 31 are refused.
zq_throttle_token::ThrottleSecret throttle_secret(std::size_t seed_size = 32) {
  return {zq_opaque_types::SecretBytes(seed_size, 0x42), "key-1"};
}

// The claims of a v4.public token: the payload minus its 64-byte signature.
std::string claims_of(std::string_view token) {
  // A wrong prefix, undecodable base64url or a payload shorter than a signature gives an empty
  // string, so a bad token shows up as a failed comparison. The signature itself is not verified.
  const std::string prefix = "v4.public.";
  if (token.rfind(prefix, 0) != 0) return "";
  std::string_view rest = std::string_view(token).substr(prefix.size());
  // Whatever follows a further dot is cut off before decoding. Without such a dot find returns
  // npos, and substr then keeps the whole rest.
  auto payload = zq_encoding::from_base64url(rest.substr(0, rest.find('.')));
  if (!payload || payload->size() < 64) return "";
  return std::string(payload->begin(), payload->end() - 64);
}

// A sign-in whose device had been deleted: four requests.
void script_reauthorised_sign_in(FakeFetcher& fetcher) {
  const std::string user_auth(testing::kUserAuth);
  // The order must match the requests: lookup, reauthorisation, second lookup, SRP exchange. The
  // second lookup carries no status, which lets the sign-in go on, and a different session id, so
  // a test can tell which of the two was used.
  for (const std::string& body :
       {R"({"status":"device-deleted","sessionID":"SESSIONONEAAAAAA","userAuth":)" + user_auth +
            "}",
        std::string("{}"), R"({"sessionID":"SESSIONTWOAAAAAA","userAuth":)" + user_auth + "}",
        std::string(R"({"userB":"02"})")}) {
    fetcher.answer_body(std::vector<std::uint8_t>(body.begin(), body.end()));
  }
}

// The requests of a sign-in over `client` whose device had been deleted.
std::vector<SentRequest> reauthorised_sign_in(const zq_q4_client::UnauthenticatedClient& client,
                                              FakeFetcher& fetcher) {
  script_reauthorised_sign_in(fetcher);
  auto credentials = testing::credentials();
  auto device = testing::device();
  auto details = run_task(establish_session(client, credentials, device));
  EXPECT_TRUE(details && *details);
  return fetcher.sent();
}

TEST(NewUnauthenticatedClient, WithoutThrottleSecretSendsNoThrottlingToken) {
  auto fetcher = std::make_shared<FakeFetcher>();
  auto client = new_unauthenticated_client(std::string(testing::kBaseUrl), testing::device(),
                                           nullptr, fetcher);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->url(), testing::kBaseUrl);
  EXPECT_EQ(client->session().zq_user_agent(),
            "1|SDK|1000001|abcdefghijklmnopqrstuvwxyz|||lib|2|Linux|6.1|x86_64");
  EXPECT_TRUE(client->session().extra_headers().empty());
  auto sent = reauthorised_sign_in(*client, *fetcher);
  ASSERT_EQ(sent.size(), 4u);
  for (const SentRequest& request : sent) EXPECT_EQ(request.header("ZQ-Throttling-Token"), nullptr);
}

TEST(NewUnauthenticatedClient, ThrottlingTokenIsSentWithEveryRequestAndRenewedBeforeItExpires) {
  using std::chrono::seconds;
  const zq_now::TimePoint start{seconds(1'700'000'000)};
  // The clock passed below holds this same shared time point, so assigning to *now moves the time
  // the client sees.
  auto now = std::make_shared<zq_now::TimePoint>(start);
  auto fetcher = std::make_shared<FakeFetcher>();
  auto secret = throttle_secret();
  auto client = new_unauthenticated_client(std::string(testing::kBaseUrl), testing::device(),
                                           &secret, fetcher, [now] { return *now; });
  ASSERT_TRUE(client);

  auto sent = reauthorised_sign_in(*client, *fetcher);
  ASSERT_EQ(sent.size(), 4u);
  const auto* first_token = sent[0].header("ZQ-Throttling-Token");
  ASSERT_NE(first_token, nullptr);
  // 1,700,000,000 seconds after the epoch is 22:13:20 UTC on 14 November 2023; the token runs 3600
  // seconds from there, to 23:13:20.
  EXPECT_EQ(claims_of(first_token->view()),
            R"({"iat":"2023-11-14T22:13:20Z","exp":"2023-11-14T23:13:20Z"})");
  // The clock stands still during the sign-in, so the four requests must carry one identical
  // token.
  for (const SentRequest& request : sent) {
    ASSERT_NE(request.header("ZQ-Throttling-Token"), nullptr);
    EXPECT_EQ(*request.header("ZQ-Throttling-Token"), *first_token);
  }

  // A copy of the session, as a later sign-in uses, shares the token: the
  // same text until a minute before it expires, then a new one.
  const zq_q4_client::UnauthenticatedSession copy = client->session();
  const std::string url = std::string(testing::kBaseUrl) + "?";
  struct Step {
    seconds after_start;
    bool renewed;
    const char* iat;
  };
  // The first token expires 3600 s after the start. With 61 s left it is kept; with 60 s left, at
  // 23:12:20, a new one is issued, which runs to 00:12:20. The last step, at 00:13:20, is a minute
  // past that, so another one is issued.
  const Step steps[] = {
      {seconds(3600 - 61), false, "2023-11-14T22:13:20Z"},
      {seconds(3600 - 60), true, "2023-11-14T23:12:20Z"},
      {seconds(3600 + 3600), true, "2023-11-15T00:13:20Z"},
  };
  std::string previous(first_token->view());
  for (const Step& step : steps) {
    SCOPED_TRACE(step.after_start.count());
    *now = start + step.after_start;
    auto answer = run_task(copy.request(url, zq_http_fetcher::Method::kGet, {}, {}));
    ASSERT_TRUE(answer && *answer);
    const std::string token(fetcher->sent().back().header("ZQ-Throttling-Token")->view());
    // The comparison is with the preceding step's token, not the first one, so each renewal is
    // detected separately.
    EXPECT_EQ(token != previous, step.renewed);
    EXPECT_NE(claims_of(token).find(std::string(R"("iat":")") + step.iat + "\""), std::string::npos)
        << claims_of(token);
    previous = token;
  }
}

TEST(NewUnauthenticatedClient, UnusableThrottleSecretFailsBeforeAnythingIsBuilt) {
  auto fetcher = std::make_shared<FakeFetcher>();
  auto secret = throttle_secret(31);
  auto client = new_unauthenticated_client(std::string(testing::kBaseUrl), testing::device(),
                                           &secret, fetcher);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().kind(), zq_q4_client::Error::Kind::ThrottleToken);
  EXPECT_EQ(client.error().to_string(),
            "throttle token error: service account token's throttle token is invalid. please "
            "create a new service account token");
  // The factory takes its shared_ptr by value, so a count of 1 shows that nothing still holds the
  // fetcher after the failure.
  EXPECT_EQ(fetcher.use_count(), 1);
  EXPECT_TRUE(fetcher->sent().empty());
}

TEST(ServiceAccountAuthenticator, SignsInOnTheTokensAddressOverTheGivenSession) {
  auto fetcher = std::make_shared<FakeFetcher>();
  // The session's own client had another base URL; the sign-in uses the
  // token's address.
  auto other = zq_q4_client::UnauthenticatedQ4Client::create("https://elsewhere.example/",
                                                             testing::device(), fetcher, {});
  ServiceAccountAuthenticator authenticator(testing::credentials(), testing::device());
  script_reauthorised_sign_in(*fetcher);
  auto task = authenticator.new_unverified_session(other.session());
  EXPECT_TRUE(fetcher->sent().empty());  // nothing runs before the task is polled

  auto details = run_task(std::move(task));
  ASSERT_TRUE(details && *details);
  // The details must name the session of the second lookup, not the one reported together with the
  // deleted device.
  EXPECT_EQ((*details)->session_key().session_id().text(), "SESSIONTWOAAAAAA");
  auto sent = fetcher->sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].url, "https://svc.example/api/v3/auth/start?");
  EXPECT_EQ(sent[1].url,
            "https://svc.example/api/v1/device/abcdefghijklmnopqrstuvwxyz/reauthorize?");
  EXPECT_EQ(sent[3].url, "https://svc.example/api/v1/auth?");
}

TEST(ServiceAccountAuthenticator, VerifyAuthParams) {
  ServiceAccountAuthenticator authenticator(testing::credentials(), testing::device());
  auto params = authenticator.verify_auth_params();
  // The account key is the second dash-separated part of the secret key A3-ABCDEF-..., and the URL
  // is the token's sign-in address.
  EXPECT_EQ(params.client, "Kestrelle SDK/0.1");
  EXPECT_EQ(params.url, "https://svc.example/");
  EXPECT_EQ(params.account_key.text(), "ABCDEF");
}

}  // namespace
}  // namespace zq_service_account_authentication
