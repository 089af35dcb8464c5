/*
 * Pins down what a session does to a request on its way to the fetcher: which headers it adds and
 * which win on equal names, how failures are reported, and when a request is sent a second time. A
 * FakeFetcher stands in for the network; it is given its answers before the request runs and keeps
 * what was sent for the test to inspect. Session and test share that fetcher through a shared_ptr,
 * so the test also sees the traffic of a session's copies.
 */
#include "zq-q4-client/unauthenticated_session.h"

#include <gtest/gtest.h>

#include "tests/support/run_task.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-q4-client/tests/session_test_util.h"

namespace zq_q4_client {
namespace {

using testing::FakeFetcher;
using zq_http_fetcher::Method;
using zq_test_support::run_task;

TEST(UnauthenticatedSession, AddsUserAgentAndExtraHeadersAndSendsTheRestUnchanged) {
  auto fetcher = std::make_shared<FakeFetcher>();
  fetcher->answer_body(testing::bytes_of("answer"));
  UnauthenticatedSession session =
      testing::plain_session(fetcher, Headers{{"ZQ-Throttling-Token", "tok"}});
  std::string url = "https://svc.example/api/x?";

  // A GET with a body goes through because the session does not call validate; that check belongs
  // to the client above it.
  auto answer = run_task(session.request(url, Method::kGet, Headers{{"Accept", "x"}},
                                         to_bytes("a body the fetcher decides about")));

  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(testing::text_of(**answer), "answer");
  auto sent = fetcher->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, url);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(testing::text_of(sent[0].body), "a body the fetcher decides about");
  EXPECT_EQ(sent[0].headers, (Headers{{"Accept", "x"},
                                      {"ZQ-User-Agent", "1|SDK|1000001|dev|||lib|1|linux|6|x86_64"},
                                      {"User-Agent", "Kestrelle C++ SDK/0.1 test/1"},
                                      {"X-Tallowick-Client", "Kestrelle SDK/0.1"},
                                      {"ZQ-Throttling-Token", "tok"}}));
}

// The session adds three headers of its own, so a replaced name leaves the count at 3. Names
// compare by exact case: "user-agent" stays beside "User-Agent", which gives 3 + 1 = 4.
TEST(UnauthenticatedSession, ExtraHeadersWinOverUserAgentHeadersWhichWinOverTheCallers) {
  struct Case {
    const char* name;
    Headers caller;
    Headers extra;
    std::string expected_user_agent;
    std::size_t expected_count;
  };
  const Case cases[] = {
      {"caller's User-Agent replaced",
       {{"User-Agent", "mine"}},
       {},
       "Kestrelle C++ SDK/0.1 test/1",
       3},
      {"extra User-Agent replaces the session's", {}, {{"User-Agent", "extra"}}, "extra", 3},
      {"both", {{"User-Agent", "mine"}}, {{"User-Agent", "extra"}}, "extra", 3},
      {"other letter case is another header",
       {{"user-agent", "mine"}},
       {},
       "Kestrelle C++ SDK/0.1 test/1",
       4},
  };
  // A new fetcher for each row keeps sent() to that row's single request.
  for (const Case& c : cases) {
    auto fetcher = std::make_shared<FakeFetcher>();
    UnauthenticatedSession session = testing::plain_session(fetcher, c.extra);
    auto answer = run_task(session.request("https://svc.example/?", Method::kGet, c.caller, {}));
    ASSERT_TRUE(answer && *answer) << c.name;
    auto sent = fetcher->sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].headers.size(), c.expected_count) << c.name;
    ASSERT_NE(sent[0].header("User-Agent"), nullptr) << c.name;
    EXPECT_EQ(sent[0].header("User-Agent")->view(), c.expected_user_agent) << c.name;
  }
}

TEST(UnauthenticatedSession, FetcherErrorBecomesHttpError) {
  auto fetcher = std::make_shared<FakeFetcher>();
  fetcher->answer_error(zq_http_fetcher::Error(zq_http_fetcher::Error::UnexpectedHttpStatus{401}));
  UnauthenticatedSession session = testing::plain_session(fetcher);

  auto answer = run_task(session.request("https://svc.example/?", Method::kPost, {}, {}));

  ASSERT_TRUE(answer);
  ASSERT_FALSE(*answer);
  EXPECT_EQ(answer->error().kind(), Error::Kind::Http);
  // Wrapping the fetcher's error as Http must not hide the status: callers still recognise a 401
  // through is_unauthorized.
  EXPECT_TRUE(answer->error().is_unauthorized());
  EXPECT_EQ(answer->error().to_string(), "http error: unexpected http status: 401 Unauthorized");
}

TEST(UnauthenticatedSession, HeaderSourceIsAskedAtEachRequestAndItsFailureSendsNothing) {
  auto fetcher = std::make_shared<FakeFetcher>();
  // Captured by reference, so the session and its copy advance the same counter although each
  // holds its own std::function. The calls run 1, 2, 3 over both, giving tok1, tok2 and then the
  // failure.
  int calls = 0;
  HeaderSource source = [&calls]() -> std::expected<std::pair<std::string, std::string>, Error> {
    if (++calls == 3) return std::unexpected(Error(Error::Kind::InvalidSessionId));
    return std::pair<std::string, std::string>("ZQ-Throttling-Token",
                                               "tok" + std::to_string(calls));
  };
  UnauthenticatedSession session("ua", "agent", "client", fetcher,
                                 Headers{{"ZQ-Throttling-Token", "static"}, {"Extra", "x"}},
                                 source);
  UnauthenticatedSession copy = session;

  auto first = run_task(session.request("https://svc.example/?", Method::kGet, {}, {}));
  auto second = run_task(copy.request("https://svc.example/?", Method::kGet, {}, {}));
  auto third = run_task(session.request("https://svc.example/?", Method::kGet, {}, {}));

  ASSERT_TRUE(first && *first && second && *second && third);
  ASSERT_FALSE(*third);
  EXPECT_EQ(third->error().kind(), Error::Kind::InvalidSessionId);
  auto sent = fetcher->sent();
  // Three requests were made, but the third stopped at its header source, before the fetcher was
  // called.
  ASSERT_EQ(sent.size(), 2u);
  // The source's header is inserted last and replaces the static "ZQ-Throttling-Token"; "Extra"
  // has another name and stays.
  EXPECT_EQ(*sent[0].header("ZQ-Throttling-Token"), "tok1");
  EXPECT_EQ(*sent[1].header("ZQ-Throttling-Token"), "tok2");
  EXPECT_EQ(*sent[1].header("Extra"), "x");
}

// Its requests carry no request id or MAC: a repeat is the same request on a
// fresh connection, with its headers made anew. Sign-in writes are sent
// again only after a refused stream.
TEST(UnauthenticatedSession, SendsOnceMoreOnAFreshConnectionOnlyWhereARepeatCannotDoHarm) {
  using zq_http_fetcher::ResendHint;
  struct Case {
    Method method;
    ResendHint hint;
    bool sent_again;
  };
  // When a reused connection dies, the server may or may not have acted on the request, so GET is
  // repeated and POST is not. A refused stream was not processed, so even PUT goes again. Without
  // a hint nothing is repeated, GET included.
  const Case cases[] = {
      {Method::kGet, ResendHint::kReusedConnectionDied, true},
      {Method::kPost, ResendHint::kReusedConnectionDied, false},
      {Method::kPut, ResendHint::kStreamRefused, true},
      {Method::kGet, ResendHint::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method.text()) + " hint " +
                 std::to_string(static_cast<int>(c.hint)));
    auto fetcher = std::make_shared<FakeFetcher>();
    // Two answers are queued: the failure for the first exchange and a body for the second. Where
    // nothing is sent again, the second stays unused and the caller gets the failure.
    fetcher->answer_error(testing::transport_failure(c.hint));
    fetcher->answer_body(testing::bytes_of("second"));
    int tokens = 0;
    UnauthenticatedSession session(
        "ua", "agent", "client", fetcher, {},
        [&tokens]() -> std::expected<std::pair<std::string, std::string>, Error> {
          return std::pair<std::string, std::string>("ZQ-Throttling-Token",
                                                     "t" + std::to_string(++tokens));
        });
    auto answer = run_task(session.request("https://svc.example/?", c.method, {}, to_bytes("{}")));
    ASSERT_TRUE(answer);
    const auto sent = fetcher->sent();
    ASSERT_EQ(sent.size(), c.sent_again ? 2u : 1u);
    EXPECT_EQ(answer->has_value(), c.sent_again);
    if (c.sent_again) {
      EXPECT_FALSE(sent[0].fresh_connection);
      EXPECT_TRUE(sent[1].fresh_connection);
      EXPECT_EQ(sent[1].body, sent[0].body);
      // The source ran once per exchange: "t1" went out first, "t2" with the repeat. The body, in
      // contrast, must be the same both times.
      EXPECT_EQ(*sent[1].header("ZQ-Throttling-Token"), "t2");
    }
  }
}

TEST(UnauthenticatedSession, CopiesShareTheFetcher) {
  auto fetcher = std::make_shared<FakeFetcher>();
  UnauthenticatedSession session = testing::plain_session(fetcher);
  UnauthenticatedSession copy = session;
  EXPECT_EQ(copy.fetcher().get(), fetcher.get());
  // The three owners are the local pointer, session and copy; a session that cloned its fetcher
  // would change the count.
  EXPECT_EQ(fetcher.use_count(), 3);
  EXPECT_EQ(copy.user_agent(), session.user_agent());
}

}  // namespace
}  // namespace zq_q4_client
