/*
 * Runs AuthenticatedSession against a scripted fetcher and checks both ends: the headers, MAC and
 * sealed body that go out, and the plaintext or error that comes back. A test queues its answers
 * first, sends, then reads the fetcher's record of the requests. The Fixture holds a key equal to
 * the session's, so it can work out the expected MAC, open sent bodies and seal answers. Request
 * ids tie the tests together: they start at the seed, go into the MAC, and show afterwards how
 * many requests the session really began. Tests of expiry build their own sessions, with or
 * without a clock passed in.
 */
#include "zq-q4-client/authenticated_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "foundation/random/random_source_for_testing.h"
#include "loose-url/url.h"
#include "tests/support/run_task.h"
#include "zq-crypto/jwe_b.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-q4-client/tests/session_test_util.h"
#include "zq-q4-client/validate.h"

namespace zq_q4_client {
namespace {

using testing::FakeFetcher;
using testing::SentRequest;
using zq_http_fetcher::Method;
using zq_test_support::run_task;

// The first request carries this number itself, the next one kSeed + 1. It appears in decimal in
// the MAC header, as in "v1|4242|".
constexpr std::uint64_t kSeed = 4242;

// Members are initialized in the order declared, so the fetcher has to stay above the session,
// whose initializer hands it over.
struct Fixture {
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  // Built by the same helper call as the key inside the session. The two must stay equal, or no
  // sent body would open and no expected MAC would match.
  zq_crypto::session_key::SessionKey key = testing::session_key();
  AuthenticatedSession session{
      testing::plain_session(fetcher, Headers{{"ZQ-Throttling-Token", "tok"}}),
      AuthenticatedSessionDetails(testing::session_key(), kSeed)};

  // Answers the next request with `plaintext` sealed under the session key.
  void answer_sealed(std::string plaintext) {
    // The answer is sealed only when the request arrives, through the captured `this`. The Fixture
    // must therefore stay alive and in place until the answer has been used.
    fetcher->answer([this, plaintext](const SentRequest&) {
      return testing::FetchResult(testing::sealed_answer(key, plaintext));
    });
  }

  // The outer optional is empty if the task did not finish, and the inner expected holds the
  // session's own result. That is why tests check `answer && *answer` for success and `answer &&
  // !*answer` for an error.
  std::optional<std::expected<Bytes, Error>> send(std::string_view url, Method method,
                                                  std::string_view body = "",
                                                  Headers headers = {}) {
    return run_task(session.request(url, std::move(method), std::move(headers), to_bytes(body)));
  }

  // Works out the MAC header from the method, the parsed URL and the request id, without going
  // through the session, so a wrong value in any of the three shows up as a mismatch.
  zq_http_fetcher::HeaderText expected_mac(std::string_view method, std::string_view url,
                                           std::uint64_t id) {
    auto parsed = zq_url::Url::parse(url);
    // Throws because gtest's ASSERT macros only work in functions that return void.
    if (!parsed) throw std::runtime_error("test url");
    return zq_http_fetcher::HeaderText(std::string_view(key.request_mac(method, *parsed, id)));
  }

  std::string opened_body(const SentRequest& request) {
    auto plaintext = key.decrypt_jwe_b_bytes(request.body);
    if (!plaintext) throw std::runtime_error("sent body does not open");
    return testing::text_of(*plaintext);
  }
};

TEST(AuthenticatedSession, SendsSessionIdMacAndSealedBodyAndOpensTheAnswer) {
  Fixture f;
  f.answer_sealed(R"({"ok":true})");
  // The capitals in the host, the explicit port and the bare "?" at the end would each reveal a
  // URL that was rewritten before sending.
  const std::string url = "https://Svc.Example:8443/api/v2/auth/verify?";

  auto answer = f.send(url, Method::kPost, R"({"sessionID":"x"})", Headers{{"Mine", "1"}});

  ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().to_string() : "");
  EXPECT_EQ(testing::text_of(**answer), R"({"ok":true})");
  auto sent = f.fetcher->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, url) << "the URL goes out as the caller gave it";
  EXPECT_EQ(sent[0].method, "POST");
  std::set<std::string> names;
  for (const auto& header : sent[0].headers) names.emplace(header.first.view());
  // The comparison is exact, so an additional header fails the test as surely as a lost one.
  // "Mine" comes from the caller and the throttling token from the Fixture's plain session.
  EXPECT_EQ(names, (std::set<std::string>{"Mine", "X-Tallowick-Session-Id", "X-Tallowick-MAC",
                                          "ZQ-User-Agent", "User-Agent", "X-Tallowick-Client",
                                          "ZQ-Throttling-Token"}));
  EXPECT_EQ(*sent[0].header("X-Tallowick-Session-Id"), testing::kSessionId);
  EXPECT_EQ(*sent[0].header("X-Tallowick-MAC"), f.expected_mac("POST", url, kSeed));
  EXPECT_TRUE(sent[0].header("X-Tallowick-MAC")->view().starts_with("v1|4242|"));

  auto blob = zq_crypto::jwe_b::JweB::from_json(testing::text_of(sent[0].body));
  ASSERT_TRUE(blob);
  // The envelope names its key by the session id, the same text as in the session id header.
  EXPECT_EQ(blob->kid.to_text(), testing::kSessionId);
  ASSERT_TRUE(blob->iv);
  EXPECT_EQ(blob->iv->size(), 12u);
  EXPECT_EQ(f.opened_body(sent[0]), R"({"sessionID":"x"})");
}

TEST(AuthenticatedSession, BodiesByMethod) {
  struct Case {
    Method method;
    std::string_view body;
    bool sealed;
  };
  // GET and DELETE are given a body on purpose, to show that it is left out. A POST with an empty
  // body still sends a sealed envelope, which opens to the empty text.
  const Case cases[] = {
      {Method::kGet, "dropped", false},
      {Method::kDelete, "dropped", false},
      {Method::kPost, "", true},
      {Method::kPut, "put body", true},
      {Method::kPatch, "patch body", true},
  };
  for (const Case& c : cases) {
    // A new Fixture for each case puts the request id back to kSeed and leaves one entry in the
    // record.
    Fixture f;
    f.answer_sealed("{}");
    const std::string url = "https://svc.example/api/v1/x?a=b";
    auto answer = f.send(url, c.method, c.body);
    ASSERT_TRUE(answer && *answer) << c.method.text();
    auto sent = f.fetcher->sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(*sent[0].header("X-Tallowick-MAC"), f.expected_mac(c.method.text(), url, kSeed))
        << c.method.text();
    if (c.sealed) {
      EXPECT_EQ(f.opened_body(sent[0]), c.body) << c.method.text();
    } else {
      EXPECT_TRUE(sent[0].body.empty()) << c.method.text();
    }
  }
}

TEST(AuthenticatedSession, RequestIdsCountFromTheSeedAndSkipOnlyRefusedUrls) {
  Fixture f;
  const std::string url = "https://svc.example/api?";
  f.answer_sealed("1");
  f.answer_sealed("2");
  ASSERT_TRUE(*f.send(url, Method::kGet));

  // The refused URL sits between two good requests, so an id spent on it would show as a gap: the
  // ids must be 4242 and 4243, with 4244 next.
  auto malformed = f.send("not a url", Method::kGet);
  ASSERT_TRUE(malformed && !*malformed);
  EXPECT_EQ(malformed->error().kind(), Error::Kind::MalformedUrl);
  EXPECT_EQ(malformed->error().to_string(), "malformed url error");
  EXPECT_EQ(f.fetcher->sent().size(), 1u) << "nothing sent for a malformed URL";

  ASSERT_TRUE(*f.send(url, Method::kGet));
  auto sent = f.fetcher->sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(*sent[0].header("X-Tallowick-MAC"), f.expected_mac("GET", url, kSeed));
  EXPECT_EQ(*sent[1].header("X-Tallowick-MAC"), f.expected_mac("GET", url, kSeed + 1));
  EXPECT_EQ(f.session.details().next_request_id(), kSeed + 2);
}

TEST(AuthenticatedSession, ConcurrentRequestsGetDistinctRequestIds) {
  Fixture f;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f] {
      for (int i = 0; i < kPerThread; ++i) {
        // The fake fetcher answers with an empty body: Decryption, after the send.
        auto answer = f.send("https://svc.example/api?", Method::kGet);
        EXPECT_TRUE(answer && !*answer);
      }
    });
  }
  // The threads use the Fixture by reference, so they must all end before the record is read and
  // the Fixture goes away.
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> ids;
  for (const SentRequest& request : f.fetcher->sent()) {
    std::string_view mac = request.header("X-Tallowick-MAC")->view();
    // For "v1|4242|" followed by a MAC without a "|", the last "|" is at index 7, so 7 - 3 = 4
    // characters are taken from index 3, giving "4242".
    ids.insert(std::string(mac.substr(3, mac.rfind('|') - 3)));
  }
  // Equal ids would collapse in the set, so 160 entries mean that no id was given out twice. The
  // counter must then stand at 4242 + 160 = 4402.
  EXPECT_EQ(ids.size(), std::size_t{kThreads * kPerThread});
  EXPECT_EQ(f.session.details().next_request_id(), kSeed + kThreads * kPerThread);
}

TEST(AuthenticatedSession, EncryptionFailureUsesUpTheRequestIdAndSendsNothing) {
  Fixture f;
  {
    // Makes every demand for random bytes fail while it is in scope, so sealing the body cannot
    // succeed. It must cover the whole send.
    zq_random::testing::ScopedByteSource failing([](std::span<std::uint8_t>) { return false; });
    auto answer = f.send("https://svc.example/api?", Method::kPost, "body");
    ASSERT_TRUE(answer && !*answer);
    EXPECT_EQ(answer->error().kind(), Error::Kind::Encryption);
    EXPECT_EQ(answer->error().to_string(), "encryption error");
  }
  EXPECT_TRUE(f.fetcher->sent().empty());
  // The id is taken before the body is sealed and is not given back, so the next request gets
  // 4243.
  EXPECT_EQ(f.session.details().next_request_id(), kSeed + 1);
}

TEST(AuthenticatedSession, AnswersThatDoNotOpenAreDecryptionErrors) {
  // The argument selects a key other than the Fixture's default one, so this answer is well formed
  // but cannot be opened by the session.
  auto other_key = testing::session_key(8);
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> answers = {
      {"empty body (e.g. 204)", {}},
      {"plain JSON", testing::bytes_of(R"({"userUuid":"u"})")},
      {"sealed under another key", testing::sealed_answer(other_key, "{}")},
  };
  for (const auto& [name, body] : answers) {
    Fixture f;
    f.fetcher->answer_body(body);
    auto answer = f.send("https://svc.example/api?", Method::kGet);
    ASSERT_TRUE(answer && !*answer) << name;
    EXPECT_EQ(answer->error().kind(), Error::Kind::Decryption) << name;
    EXPECT_EQ(answer->error().to_string(), "decryption error") << name;
  }
}

TEST(AuthenticatedSession, HttpErrorsComeBackWithTheirStatus) {
  Fixture f;
  f.fetcher->answer_error(
      zq_http_fetcher::Error(zq_http_fetcher::Error::UnexpectedHttpStatus{403}));
  auto answer = f.send("https://svc.example/api?", Method::kGet);
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error().kind(), Error::Kind::Http);
  EXPECT_FALSE(answer->error().is_unauthorized());
  EXPECT_EQ(answer->error().to_string(), "http error: unexpected http status: 403 Forbidden");
  // Moving on by just one id also shows that an HTTP status error is not followed by a second
  // send.
  EXPECT_EQ(f.session.details().next_request_id(), kSeed + 1);
}

TEST(AuthenticatedSession, IdleExpiryFollowsTheClock) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  const zq_now::TimePoint start{seconds(1'700'000'000)};
  struct Case {
    nanoseconds idle;
    bool expired;
  };
  // The limit is inclusive: 1800 s of idling is still live, and one nanosecond more is expired. A
  // negative idle time counts as expired too.
  const Case cases[] = {
      {seconds(0), false},   {seconds(1800), false},  {seconds(1800) + nanoseconds(1), true},
      {seconds(1801), true}, {nanoseconds(-1), true},  // the clock was set back
  };
  for (const Case& c : cases) {
    // Shared between the test and the session's clock function, so assigning to it moves the
    // session's time without waiting.
    auto now = std::make_shared<zq_now::TimePoint>(start);
    AuthenticatedSession session(testing::plain_session(std::make_shared<FakeFetcher>()),
                                 AuthenticatedSessionDetails(testing::session_key(), 1),
                                 [now] { return *now; });
    EXPECT_EQ(session.last_used(), start);
    *now = start + c.idle;
    EXPECT_EQ(session.is_expired(), c.expired) << c.idle.count();
    // In the case with the clock set back, this has to store a time earlier than the last use.
    // Keeping the later of the two would leave the session expired.
    session.mark_used();
    EXPECT_FALSE(session.is_expired()) << "a use restarts the idle time";
  }
}

// A failure before any answer that the fetcher marks may lead to one more
// send: a new request with the next request id and its own MAC, the body
// sealed anew, on a fresh connection; only where a repeat cannot do harm.
TEST(AuthenticatedSession, SendsOnceMoreAsANewRequestOnlyWhereARepeatCannotDoHarm) {
  using zq_http_fetcher::ResendHint;
  struct Case {
    Method method;
    WriteRepeat repeat;
    ResendHint hint;
    bool sent_again;
  };
  // The repeat setting matters only for methods that write: GET goes again even with kHarmful.
  // kStreamRefused lets even a harmful POST go again, while kNone holds back even a GET.
  const Case cases[] = {
      {Method::kGet, WriteRepeat::kHarmful, ResendHint::kReusedConnectionDied, true},
      {Method::kPost, WriteRepeat::kHarmful, ResendHint::kReusedConnectionDied, false},
      {Method::kPatch, WriteRepeat::kHarmful, ResendHint::kReusedConnectionDied, false},
      {Method::kPatch, WriteRepeat::kRefusedByService, ResendHint::kReusedConnectionDied, true},
      {Method::kPost, WriteRepeat::kHarmful, ResendHint::kStreamRefused, true},
      {Method::kGet, WriteRepeat::kRefusedByService, ResendHint::kNone, false},
  };
  const std::string url = "https://svc.example/api/v3/vault/v/1/items?";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method.text()) + " hint " +
                 std::to_string(static_cast<int>(c.hint)) + " repeat " +
                 std::to_string(static_cast<int>(c.repeat)));
    Fixture f;
    f.fetcher->answer_error(testing::transport_failure(c.hint));
    f.answer_sealed(R"({"second":true})");
    // Calls the session directly because the Fixture's helper has no parameter for the repeat
    // setting.
    auto answer = run_task(f.session.send(url, c.method, {}, to_bytes("[1]"), c.repeat));
    ASSERT_TRUE(answer);
    const auto sent = f.fetcher->sent();
    ASSERT_EQ(sent.size(), c.sent_again ? 2u : 1u);
    EXPECT_FALSE(sent[0].fresh_connection);
    if (!c.sent_again) {
      ASSERT_FALSE(*answer);
      // Without a second send the caller gets the first failure itself, hint included, and the
      // sealed answer stays unused in the queue.
      EXPECT_EQ(answer->error().payload<zq_http_fetcher::Error>()->resend_hint(), c.hint);
      continue;
    }
    ASSERT_TRUE(*answer) << answer->error().to_string();
    EXPECT_EQ(testing::text_of(**answer), R"({"second":true})");
    EXPECT_TRUE(sent[1].fresh_connection);
    EXPECT_EQ(*sent[1].header("X-Tallowick-MAC"), f.expected_mac(c.method.text(), url, kSeed + 1));
    EXPECT_NE(*sent[1].header("X-Tallowick-MAC"), *sent[0].header("X-Tallowick-MAC"));
    // Methods without a body have nothing to seal, so there is nothing to compare for GET.
    if (method_carries_body(c.method)) {
      EXPECT_EQ(f.opened_body(sent[1]), "[1]");
      // Both bodies hold the same plaintext, so different bytes mean that the second was not a
      // copy of the first envelope.
      EXPECT_NE(sent[1].body, sent[0].body) << "sealed anew";
    }
  }
}

TEST(AuthenticatedSession, SendsAtMostOnceMore) {
  Fixture f;
  for (int failure = 0; failure < 2; ++failure) {
    f.fetcher->answer_error(
        testing::transport_failure(zq_http_fetcher::ResendHint::kReusedConnectionDied));
  }
  // Only a third send could reach this answer. The request must fail instead, with two sends on
  // record.
  f.answer_sealed("{}");
  auto answer = f.send("https://svc.example/api?", Method::kGet);
  ASSERT_TRUE(answer && !*answer);
  EXPECT_EQ(answer->error().kind(), Error::Kind::Http);
  EXPECT_EQ(f.fetcher->sent().size(), 2u);
}

TEST(AuthenticatedSession, DefaultClockIsTheWallClock) {
  // Readings taken before and after construction enclose the session's first last-used time, which
  // shows the default clock without needing an exact value.
  auto before = zq_now::now();
  AuthenticatedSession session(testing::plain_session(std::make_shared<FakeFetcher>()),
                               AuthenticatedSessionDetails(testing::session_key(), 1));
  EXPECT_GE(session.last_used(), before);
  EXPECT_LE(session.last_used(), zq_now::now());
  EXPECT_FALSE(session.is_expired());
}

}  // namespace
}  // namespace zq_q4_client
