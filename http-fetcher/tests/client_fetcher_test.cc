#include "http-fetcher/client_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/async/tests/continuation_log.h"
#include "foundation/zq-log/loggable.h"
#include "http-fetcher/tests/fetch_helpers.h"
#include "http-fetcher/tests/loopback_server.h"
#include "http-fetcher/transfer.h"
#include "tests/support/resident_memory.h"

namespace zq_client_fetcher {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using zq_async::testing::ContinuationLog;
using zq_http_fetcher::Bytes;
using zq_http_fetcher::Error;
using zq_http_fetcher::FetchResult;
using zq_http_fetcher::Headers;
using zq_http_fetcher::HttpFetcher;
using zq_http_fetcher::Method;
using zq_http_fetcher::ResendHint;
using zq_http_fetcher::testing::LoopbackServer;

using testing::bytes;
using testing::FetchFuture;
using testing::kTransportPrefix;
using testing::outcome;
using testing::poll;
using testing::run;
using testing::trap;

constexpr std::string_view kEmptyReply =
    "error sending request for url (<redacted URL>): Empty reply from server";

// The value of `name` (lower case) in an /echo description, if present.
std::optional<std::string> echoed_header(const std::string& echo, const std::string& name) {
  const std::string marker = "\nheader " + name + ": ";
  const std::size_t at = echo.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + marker.size();
  return echo.substr(start, echo.find('\n', start) - start);
}

std::string echoed_line(const std::string& echo, const std::string& key) {
  const std::size_t at = echo.find(key + " ");
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size() + 1;
  return echo.substr(start, echo.find('\n', start) - start);
}

class ClientFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fetchers read these when they are built or send; every test starts
    // from a clean slate and sets what it needs before building one.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      unsetenv(name);
    }
    server_ = &LoopbackServer::get();
  }

  const LoopbackServer& server() const { return *server_; }

  static FetchResult fetch(HttpFetcher& fetcher, const std::string& url,
                           Method method = Method::kGet, Headers headers = {}, Bytes body = {}) {
    ContinuationLog log;
    FetchFuture future(
        fetcher.request(url, std::move(method), std::move(headers), std::move(body), {}), &trap);
    return run(future, log);
  }

 private:
  const LoopbackServer* server_ = nullptr;
};

TEST_F(ClientFetcherTest, StatusPolicyKeepsBodiesOutsideFourAndFiveHundreds) {
  struct Case {
    int status;
    std::string expected;
  };
  const Case cases[] = {
      {200, "body of 200"},
      {201, "body of 201"},
      {204, ""},
      {300, "body of 300"},  // a redirect status without a target is the answer
      {304, ""},
      {399, "body of 399"},
      {400, "error: unexpected http status: 400 Bad Request"},
      {401, "error: unexpected http status: 401 Unauthorized"},
      {404, "error: unexpected http status: 404 Not Found"},
      {499, "error: unexpected http status: 499 <unknown status code>"},
      {500, "error: unexpected http status: 500 Internal Server Error"},
      {599, "error: unexpected http status: 599 <unknown status code>"},
      {600, "body of 600"},
      {999, "body of 999"},
  };
  ClientFetcher fetcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const FetchResult result = fetch(fetcher, server().http("/status/" + std::to_string(c.status)));
    EXPECT_EQ(outcome(result), c.expected);
    if (!result) {
      EXPECT_EQ(result.error().unexpected_status(), c.status);
    }
  }
}

TEST_F(ClientFetcherTest, GetSendsNoBodyAndOtherMethodsSendTheirsEvenWhenEmpty) {
  struct Case {
    Method method;
    std::string body;
    std::string expected_method;
    std::optional<std::string> expected_length;  // the Content-Length header
  };
  const Case cases[] = {
      {Method::kGet, "ignored", "GET", std::nullopt},
      {Method::kGet, "", "GET", std::nullopt},
      {Method::kPost, "", "POST", "0"},
      {Method::kPost, "post body", "POST", "9"},
      {Method::kPut, "put body", "PUT", "8"},
      {Method::kPatch, "", "PATCH", "0"},
      {Method::kDelete, "delete body", "DELETE", "11"},
      {*Method::from_text("REPORT"), "x", "REPORT", "1"},
  };
  ClientFetcher fetcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_method + " with \"" + c.body + "\"");
    const std::string echo =
        outcome(fetch(fetcher, server().http("/echo"), c.method, {}, bytes(c.body)));
    EXPECT_EQ(echoed_line(echo, "method"), c.expected_method);
    EXPECT_EQ(echoed_header(echo, "content-length"), c.expected_length);
    EXPECT_EQ(echoed_line(echo, "body"), c.expected_length ? c.body : "");
  }
}

TEST_F(ClientFetcherTest, SendsTheCallersHeadersAndNoContentTypeExpectOrUserAgent) {
  ClientFetcher fetcher;
  const Headers headers = {{"X-Plain", "value"},
                           {"X-Empty", ""},
                           {"X-Tab-And-High-Bytes", "a\tb\xc3\xa9"},
                           {"ZQ-Data-Consistency", "eventual"}};
  const std::string echo =
      outcome(fetch(fetcher, server().http("/echo"), Method::kPost, headers, bytes("{}")));
  EXPECT_EQ(echoed_header(echo, "x-plain"), "value");
  EXPECT_EQ(echoed_header(echo, "x-empty"), "");
  EXPECT_EQ(echoed_header(echo, "x-tab-and-high-bytes"), "a\tb\xc3\xa9");
  EXPECT_EQ(echoed_header(echo, "zq-data-consistency"), "eventual");
  EXPECT_EQ(echoed_header(echo, "accept"), "*/*");
  EXPECT_EQ(echoed_header(echo, "content-type"), std::nullopt);
  EXPECT_EQ(echoed_header(echo, "expect"), std::nullopt);
  EXPECT_EQ(echoed_header(echo, "user-agent"), std::nullopt);
}

TEST_F(ClientFetcherTest, LargeBodyIsSentWholeWithoutExpect) {
  ClientFetcher fetcher;
  const Bytes body(3 * 1024 * 1024, 'z');
  const std::string echo = outcome(fetch(fetcher, server().http("/echo"), Method::kPut, {}, body));
  EXPECT_EQ(echoed_line(echo, "body-length"), std::to_string(body.size()));
  EXPECT_EQ(echoed_header(echo, "expect"), std::nullopt);
}

TEST_F(ClientFetcherTest, InvalidHeaderIsRefusedBeforeAnythingIsSent) {
  const Headers cases[] = {
      {{"X-Line", "a\nb"}},
      {{"X-Return", "a\rb"}},
      {{"X-Nul", zq_http_fetcher::HeaderText(std::string_view("a\0b", 3))}},
      {{"X-Del", "a\x7f"}},
      {{"X-Ctl", "\x01"}},
      {{"Bad Name", "v"}},
      {{"X:Colon", "v"}},
      {{"", "v"}},
      {{"X-Ok", "v"}, {"X-\xc3\xa9", "v"}},
  };
  ClientFetcher fetcher;
  for (const Headers& headers : cases) {
    SCOPED_TRACE(headers.rbegin()->first.view());
    // Port 1 refuses connections: reaching the network would be a transport error.
    EXPECT_EQ(outcome(fetch(fetcher, "http://127.0.0.1:1/", Method::kPost, headers, bytes("b"))),
              "error: error parsing request header");
  }
}

TEST_F(ClientFetcherTest, UnusableUrlIsABuilderError) {
  ClientFetcher fetcher;
  for (const std::string url : {"", "not a url", "/relative/path", "ftp://127.0.0.1/file",
                                "file:///etc/hostname", "http://"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(outcome(fetch(fetcher, url)),
              std::string(kTransportPrefix) + "bad data provided to builder");
  }
}

TEST_F(ClientFetcherTest, ConnectionFailureIsATransportErrorWithTheUrlRedacted) {
  ClientFetcher fetcher;
  const std::string url = "http://127.0.0.1:1/api/v1/vault/secret-path";
  const std::string text = outcome(fetch(fetcher, url));
  EXPECT_THAT(text, StartsWith(std::string(kTransportPrefix) +
                               "error sending request for url (<redacted URL>): "));
  EXPECT_THAT(text, Not(HasSubstr("secret-path")));
}

// No byte of an answer within the time limit: the service did not answer,
// and the request's on_no_answer hears of it, also with its task gone. An
// answer that stops after its head is cut short, not unanswered.
TEST_F(ClientFetcherTest, TimeLimitEndsAnUnansweredRequest) {
  ClientFetcher fetcher(Settings{.total_time_limit = std::chrono::milliseconds(300)});
  // Told on the I/O thread, read here.
  std::atomic<int> told = 0;
  auto fetch_noting = [&](const std::string& url) {
    ContinuationLog log;
    FetchFuture future(
        fetcher.request(url, Method::kGet, {}, {}, {.on_no_answer = [&told] { ++told; }}), &trap);
    return run(future, log);
  };
  const FetchResult unanswered = fetch_noting(server().http("/hang"));
  EXPECT_EQ(outcome(unanswered),
            std::string(kTransportPrefix) +
                "error sending request for url (<redacted URL>): the service did not answer "
                "within the time limit of 300 ms");
  ASSERT_FALSE(unanswered);
  EXPECT_TRUE(unanswered.error().is_no_answer());
  EXPECT_EQ(told.load(), 1);

  const FetchResult stalled = fetch_noting(server().http("/stalled-error?status=200&length=100"));
  EXPECT_THAT(outcome(stalled),
              StartsWith(std::string(kTransportPrefix) +
                         "answer from url (<redacted URL>) was cut short: 0 of its announced 100 "
                         "bytes arrived ("));
  EXPECT_FALSE(stalled.error().is_no_answer());
  EXPECT_EQ(told.load(), 1);

  const std::string hang = server().http("/hang");
  {
    ContinuationLog log;
    FetchFuture dropped(
        fetcher.request(hang, Method::kGet, {}, {}, {.on_no_answer = [&told] { ++told; }}), &trap);
    poll(dropped, log);
  }
  for (int wait = 0; wait < 100 && told < 2; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(told.load(), 2);
}

TEST_F(ClientFetcherTest, BodyCutShortSaysSo) {
  ClientFetcher fetcher;
  EXPECT_EQ(outcome(fetch(fetcher, server().http("/truncated"))),
            std::string(kTransportPrefix) +
                "answer from url (<redacted URL>) was cut short: 10 of its announced 100 bytes "
                "arrived (transfer closed with 90 bytes remaining to read)");
}

// An answer longer than its head announced fails, over TLS and plain
// connections alike, and the rest of it never becomes the answer of the
// next request: that one goes on a new connection.
TEST_F(ClientFetcherTest, AnswerLongerThanAnnouncedFailsAndClosesItsConnection) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  for (const bool tls : {true, false}) {
    SCOPED_TRACE(tls ? "https" : "http");
    auto url = [&](std::string_view path) {
      return tls ? server().https(path) : server().http(path);
    };
    ClientFetcher fetcher;
    const std::string opened = outcome(fetch(fetcher, url("/echo")));
    EXPECT_EQ(outcome(fetch(fetcher, url("/overlong?announce=1000&send=20000"))),
              std::string(kTransportPrefix) +
                  "answer from url (<redacted URL>) is longer than its announced length of 1000 "
                  "bytes");
    const std::string next = outcome(fetch(fetcher, url("/echo")));
    ASSERT_NE(echoed_line(next, "client-port"), "") << next;
    EXPECT_NE(echoed_line(next, "client-port"), echoed_line(opened, "client-port"));
  }
}

// Bytes that arrive on a pooled connection after a whole answer, in a write
// of their own (stray bytes, or the same answer sent again), keep the next
// request off it, TLS-encrypted or not: it goes on a new connection and
// gets its own answer.
TEST_F(ClientFetcherTest, BytesArrivingAfterAWholeAnswerKeepTheNextRequestOffItsConnection) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  for (const bool tls : {true, false}) {
    for (const std::string_view late : {"&extra=64", ""}) {
      SCOPED_TRACE(std::string(tls ? "https" : "http") + (late.empty() ? " again" : " extra"));
      auto url = [&](std::string_view path) {
        return tls ? server().https(path) : server().http(path);
      };
      ClientFetcher fetcher;
      const std::string opened = outcome(fetch(fetcher, url("/echo")));
      EXPECT_EQ(outcome(fetch(fetcher, url("/late?tag=first&ms=50" + std::string(late)))),
                "late first");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late write arrives
      const std::string next = outcome(fetch(fetcher, url("/echo")));
      ASSERT_NE(echoed_line(next, "client-port"), "") << next;
      EXPECT_NE(echoed_line(next, "client-port"), echoed_line(opened, "client-port"));
    }
  }
}

// A copy of an answer that arrives only after the next request went out is
// read as that request's answer (only the layer that built the request can
// tell it from its own); the real answer, left behind it, never becomes the
// answer of the request after.
TEST_F(ClientFetcherTest, AnAnswerLeftBehindACopyIsNobodysAnswer) {
  ClientFetcher fetcher;
  EXPECT_EQ(outcome(fetch(fetcher, server().http("/late?tag=first&ms=300"))), "late first");
  EXPECT_EQ(outcome(fetch(fetcher, server().http("/echo"))), "late first");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the echo arrives behind it
  const std::string next = outcome(fetch(fetcher, server().http("/echo?third")));
  EXPECT_EQ(echoed_line(next, "target"), "/echo?third") << next;
}

// A connection goes back to the pool as soon as its answer arrived whole:
// another request may ride it before the first one's caller has read its
// answer. An answer its caller's check refuses retires the connection.
TEST_F(ClientFetcherTest, AConnectionIsSharedAtOnceAndRetiredByAnAnswerThatDoesNotRead) {
  ClientFetcher fetcher;
  const std::string echo = server().http("/echo");
  auto port_checked = [&](bool readable) {
    ContinuationLog log;
    FetchFuture future(fetcher.request(echo, Method::kGet, {}, {},
                                       {.check_answer = [readable](Bytes&) { return readable; }}),
                       &trap);
    return echoed_line(outcome(run(future, log)), "client-port");
  };
  const std::string first = port_checked(true);
  ASSERT_NE(first, "");

  ContinuationLog unread_log;
  FetchFuture unread(
      fetcher.request(echo, Method::kGet, {}, {}, {.check_answer = [](Bytes&) { return true; }}),
      &trap);
  poll(unread, unread_log);
  ASSERT_TRUE(unread_log.wait_for_calls(1));  // its answer arrived; not read yet
  EXPECT_EQ(port_checked(true), first);
  EXPECT_EQ(echoed_line(outcome(run(unread, unread_log)), "client-port"), first);

  EXPECT_EQ(port_checked(false), first);
  const std::string after_refusal = port_checked(true);
  EXPECT_NE(after_refusal, first);
  EXPECT_EQ(port_checked(true), after_refusal);
}

// A scope's first request opens a connection of its own beside the shared
// pool's; its next one rides it while it was active within the last second,
// and opens a new one after that.
TEST_F(ClientFetcherTest, AConnectionScopeKeepsToItsOwnRecentlyActiveConnection) {
  ClientFetcher fetcher;
  const std::string echo = server().http("/echo");
  auto port_in = [&](std::shared_ptr<zq_http_fetcher::ConnectionScope> scope) {
    ContinuationLog log;
    FetchFuture future(fetcher.request(echo, Method::kGet, {}, {}, {.scope = std::move(scope)}),
                       &trap);
    return echoed_line(outcome(run(future, log)), "client-port");
  };
  const std::string shared = port_in(nullptr);
  std::shared_ptr<zq_http_fetcher::ConnectionScope> scope = fetcher.new_connection_scope();
  ASSERT_NE(scope, nullptr);
  const std::string first = port_in(scope);
  EXPECT_NE(first, shared);
  EXPECT_EQ(port_in(scope), first);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const std::string after_idle = port_in(scope);
  EXPECT_NE(after_idle, first);
  EXPECT_NE(after_idle, shared);
  scope.reset();
  EXPECT_EQ(port_in(nullptr), shared);
}

TEST_F(ClientFetcherTest, CertificatesAreVerifiedAgainstSslCertFile) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  ClientFetcher fetcher;
  EXPECT_EQ(outcome(fetch(fetcher, server().https("/status/200"))), "body of 200");
  const std::string refused = outcome(fetch(fetcher, server().untrusted_https("/status/200")));
  EXPECT_THAT(refused, StartsWith(kTransportPrefix));
  EXPECT_THAT(refused, HasSubstr("certificate"));
}

TEST_F(ClientFetcherTest, TestCertificateIsRefusedWithoutTheTestCa) {
  ClientFetcher fetcher;
  const std::string refused = outcome(fetch(fetcher, server().https("/status/200")));
  EXPECT_THAT(refused, StartsWith(kTransportPrefix));
  EXPECT_THAT(refused, HasSubstr("certificate"));
}

TEST_F(ClientFetcherTest, ProxyComesFromTheEnvironment) {
  setenv("http_proxy", server().proxy().c_str(), 1);
  setenv("no_proxy", "127.0.0.1", 1);
  ClientFetcher fetcher;
  // The proxy answers for a name that nothing resolves.
  EXPECT_THAT(outcome(fetch(fetcher, "http://fetcher-test.invalid/echo")),
              StartsWith("proxied GET http://fetcher-test.invalid/echo\n"));
  // no_proxy: straight to the server, which sees an origin-form target.
  EXPECT_EQ(echoed_line(outcome(fetch(fetcher, server().http("/echo"))), "target"), "/echo");
}

TEST_F(ClientFetcherTest, HttpsGoesThroughTheProxysTunnel) {
  setenv("https_proxy", server().proxy().c_str(), 1);
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  ClientFetcher fetcher;
  EXPECT_EQ(outcome(fetch(fetcher, server().https("/status/201"))), "body of 201");
  // The tunnel's own "200 Connection established" is not the answer.
  EXPECT_EQ(outcome(fetch(fetcher, server().https("/status/401"))),
            "error: unexpected http status: 401 Unauthorized");
  EXPECT_THAT(outcome(fetch(fetcher, server().http("/tunnels"))), Not("tunnels 0\n"));
}

TEST_F(ClientFetcherTest, RedirectsFollowTheMethodRules) {
  struct Case {
    int status;
    Method method;
    std::string expected_method;
    std::string expected_body;
  };
  const Case cases[] = {
      {302, Method::kGet, "GET", ""},       {301, Method::kPut, "GET", ""},
      {302, Method::kPost, "GET", ""},      {303, Method::kDelete, "GET", ""},
      {307, Method::kPost, "POST", "data"}, {308, Method::kPatch, "PATCH", "data"},
  };
  ClientFetcher fetcher;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected_method + " after " + std::to_string(c.status));
    const std::string url =
        server().http("/redirect?status=" + std::to_string(c.status) + "&to=/echo");
    const std::string echo =
        outcome(fetch(fetcher, url, c.method, {{"X-Kept", "yes"}}, bytes("data")));
    EXPECT_EQ(echoed_line(echo, "method"), c.expected_method);
    EXPECT_EQ(echoed_line(echo, "target"), "/echo");
    EXPECT_EQ(echoed_line(echo, "body"), c.expected_body);
    EXPECT_EQ(echoed_header(echo, "x-kept"), "yes");
  }
}

TEST_F(ClientFetcherTest, RedirectTargetsAndCountAreLimited) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  ClientFetcher fetcher;
  const std::string refused =
      std::string(kTransportPrefix) + "error following redirect for url (<redacted URL>): ";
  struct Case {
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {server().http("/chain/10"), "end of chain"},
      {server().http("/chain/11"), refused + "too many redirects"},
      {server().http("/no-location"), "no location"},
      {server().http("/redirect?status=302&to=" + server().https("/status/200")), "body of 200"},
      {server().https("/redirect?status=302&to=" + server().http("/status/200")),
       refused + "redirect from https to http"},
      {server().https("/redirect?status=307&to=/status/201"), "body of 201"},
      {server().http("/redirect?status=302&to=ftp://127.0.0.1/file"),
       refused + "redirect to a URL whose scheme is not http or https"},
      {server().http("/redirect?status=301&to=file:///etc/hostname"),
       refused + "redirect to a URL whose scheme is not http or https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(outcome(fetch(fetcher, c.url)), c.expected);
  }
}

TEST_F(ClientFetcherTest, ConnectionsAreReused) {
  ClientFetcher fetcher;
  const std::string first = outcome(fetch(fetcher, server().http("/echo")));
  const std::string second = outcome(fetch(fetcher, server().http("/echo")));
  ASSERT_NE(echoed_line(first, "client-port"), "");
  EXPECT_EQ(echoed_line(first, "client-port"), echoed_line(second, "client-port"));
}

// Connections the test server has accepted so far, asked on a connection
// of its own (which the count includes).
int accepted_connections(const LoopbackServer& server) {
  ClientFetcher counter;
  ContinuationLog log;
  const std::string url = server.http("/connections");
  FetchFuture future(counter.request(url, Method::kGet, {}, {}, {}), &trap);
  const std::string text = outcome(run(future, log));
  return text.starts_with("connections ") ? std::stoi(text.substr(12)) : -1;
}

// A reused connection that the server closes after reading the request:
// libcurl would open a new connection to send the request again. The
// fetcher opens none, sends the request once, fails at once as on a fresh
// connection and says that the pooled connection died before any answer;
// the next request opens a new one.
TEST_F(ClientFetcherTest, RequestOnAReusedConnectionThatDiesIsNotSentAgain) {
  struct Case {
    std::string tag;
    Method method;
    std::string body;
  };
  const Case cases[] = {{"reused-get", Method::kGet, ""},
                        {"reused-patch", Method::kPatch, "{\"change\":1}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    ClientFetcher fetcher;
    const std::string opened = outcome(fetch(fetcher, server().http("/echo")));
    const int connections_before = accepted_connections(server());
    const FetchResult died =
        fetch(fetcher, server().http("/close-if-reused?tag=" + c.tag), c.method, {}, bytes(c.body));
    EXPECT_EQ(accepted_connections(server()) - connections_before, 1)
        << "only the count's own connection: none was opened for a resend";
    EXPECT_EQ(outcome(died), std::string(kTransportPrefix) + std::string(kEmptyReply));
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error().resend_hint(), ResendHint::kReusedConnectionDied);
    EXPECT_EQ(outcome(fetch(fetcher, server().http("/deliveries?tag=" + c.tag))), "deliveries 1\n");
    const std::string next = outcome(fetch(fetcher, server().http("/echo")));
    EXPECT_NE(echoed_line(next, "client-port"), "");
    EXPECT_NE(echoed_line(next, "client-port"), echoed_line(opened, "client-port"));
  }
  // The same fault on a fresh connection gives the same error, without the
  // hint: the server took the request on a connection of its own.
  ClientFetcher fresh;
  const FetchResult died = fetch(fresh, server().http("/close-if-reused?tag=fresh&always=1"));
  EXPECT_EQ(outcome(died), std::string(kTransportPrefix) + std::string(kEmptyReply));
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().resend_hint(), ResendHint::kNone);
  EXPECT_EQ(outcome(fetch(fresh, server().http("/deliveries?tag=fresh"))), "deliveries 1\n");
  // So does a request the server refused with an answer.
  const FetchResult refused = fetch(fresh, server().http("/status/503"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().resend_hint(), ResendHint::kNone);
}

// The pooled connection dies under the request, and a new connection to
// the server would hang in its TLS handshake. libcurl would open one to
// send the request again and hold the exchange there until the time limit;
// the fetcher opens none and fails at once, with the cause of the failure.
TEST_F(ClientFetcherTest, ADeadPooledConnectionFailsAtOnceWhenANewOneWouldHang) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  ClientFetcher fetcher(Settings{.total_time_limit = std::chrono::seconds(3)});
  ASSERT_THAT(outcome(fetch(fetcher, server().https("/echo"))), StartsWith("method GET"));
  ClientFetcher control;
  ASSERT_EQ(outcome(fetch(control, server().http("/stall-handshakes?seconds=10&count=1"))),
            "stalling\n");
  const auto started = std::chrono::steady_clock::now();
  const FetchResult died = fetch(fetcher, server().https("/close-if-reused?tag=hang"));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(outcome(fetch(control, server().http("/stall-handshakes?count=0"))), "stalling\n");
  EXPECT_LT(took, std::chrono::milliseconds(1500)) << "not held until the time limit";
  EXPECT_EQ(outcome(died), std::string(kTransportPrefix) + std::string(kEmptyReply));
  ASSERT_FALSE(died);
  EXPECT_EQ(died.error().resend_hint(), ResendHint::kReusedConnectionDied);
}

// A server answers a redirect without "Connection: close" and then drops
// the connection, so the follow-up on it dies: the hint tells the caller so.
// With a fresh connection asked for, every exchange of the request, the
// follow-up included, opens a new connection.
TEST_F(ClientFetcherTest, FreshConnectionIsUsedForEveryExchangeOfTheRequest) {
  const std::string redirect = server().http("/redirect?status=302&to=/echo&then=drop");
  auto fetch_fresh = [](HttpFetcher& fetcher, const std::string& url) {
    ContinuationLog log;
    FetchFuture future(
        fetcher.request(url, Method::kGet, {}, {}, {.hold = {}, .fresh_connection = true}), &trap);
    return outcome(run(future, log));
  };
  {
    ClientFetcher fetcher;
    const FetchResult died = fetch(fetcher, redirect);
    ASSERT_FALSE(died);
    EXPECT_EQ(died.error().resend_hint(), ResendHint::kReusedConnectionDied);
  }
  {
    ClientFetcher fetcher;
    EXPECT_EQ(echoed_line(fetch_fresh(fetcher, redirect), "target"), "/echo");
  }
  ClientFetcher fetcher;
  const std::string pooled = outcome(fetch(fetcher, server().http("/echo")));
  const std::string fresh = fetch_fresh(fetcher, server().http("/echo"));
  ASSERT_NE(echoed_line(pooled, "client-port"), "");
  EXPECT_NE(echoed_line(fresh, "client-port"), echoed_line(pooled, "client-port"));
}

// REFUSED_STREAM means the server did not process the request. libcurl
// would send it again; the fetcher refuses that too and says why, so that
// the caller sends a new request.
TEST_F(ClientFetcherTest, RefusedHttp2StreamIsReportedAsNotProcessed) {
  setenv("SSL_CERT_FILE", server().ca_file().c_str(), 1);
  ClientFetcher fetcher;
  auto refused_count = [&] { return outcome(fetch(fetcher, server().h2("/h2-stats"))); };
  EXPECT_THAT(outcome(fetch(fetcher, server().h2("/served"))), StartsWith("h2 GET /served "));
  const std::string before = refused_count();

  ClientFetcher fresh;  // its first request opens a connection
  const FetchResult refused = fetch(fresh, server().h2("/refused"), Method::kPost, {}, bytes("x"));
  EXPECT_EQ(outcome(refused), std::string(kTransportPrefix) +
                                  "error sending request for url (<redacted URL>): the server "
                                  "refused the request's HTTP/2 stream without processing it");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().resend_hint(), ResendHint::kStreamRefused);
  const std::string after = refused_count();
  ASSERT_EQ(before.rfind("refused ", 0), 0u) << before;
  EXPECT_EQ(std::stoi(after.substr(8)), std::stoi(before.substr(8)) + 1) << "sent once";
}

// The server announces a body for its error answer and never sends it. The
// status decides the answer, so the fetcher does not wait for the body: it
// answers long before the time limit would end the exchange.
TEST_F(ClientFetcherTest, ErrorStatusEndsTheExchangeAtItsHead) {
  ClientFetcher fetcher(Settings{.total_time_limit = std::chrono::seconds(10)});
  for (int status : {401, 500}) {
    SCOPED_TRACE(status);
    const FetchResult result =
        fetch(fetcher,
              server().http("/stalled-error?status=" + std::to_string(status) + "&length=100000"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().unexpected_status(), status);
  }
  EXPECT_EQ(echoed_line(outcome(fetch(fetcher, server().http("/echo"))), "method"), "GET");
}

TEST_F(ClientFetcherTest, AnswersAreLimitedInSize) {
  constexpr std::size_t kLimit = 1 << 20;
  ClientFetcher fetcher(Settings{.answer_size_limit = kLimit});
  const std::string too_large = std::string(kTransportPrefix) +
                                "answer from url (<redacted URL>) is larger than the limit of " +
                                std::to_string(kLimit) + " bytes";
  struct Case {
    std::size_t size;
    bool announced;
    std::string expected;
  };
  const Case cases[] = {
      {kLimit, true, "fits"},
      {kLimit + 1, true, too_large},
      {kLimit, false, "fits"},
      {kLimit + 1, false, too_large},
      {std::size_t{1} << 40, true, too_large},  // refused at the head: nothing is read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.announced ? " announced" : " until closed"));
    const FetchResult result =
        fetch(fetcher, server().http("/large?bytes=" + std::to_string(c.size) +
                                     "&announce=" + (c.announced ? "1" : "0")));
    if (c.expected == "fits") {
      ASSERT_TRUE(result) << outcome(result);
      EXPECT_EQ(result->size(), c.size);
    } else {
      EXPECT_EQ(outcome(result), c.expected);
    }
  }
}

// The head announces a length beyond the limit and no body follows: the
// head decides, long before the time limit would end the exchange.
TEST_F(ClientFetcherTest, AnnouncedLengthOverTheLimitIsRefusedAtTheHead) {
  ClientFetcher fetcher(Settings{.total_time_limit = std::chrono::seconds(20)});
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(fetch(fetcher, server().http("/stalled-error?status=200&length=" +
                                                 std::to_string(std::uint64_t{1} << 40)))),
            std::string(kTransportPrefix) +
                "answer from url (<redacted URL>) is larger than the limit of 268435456 bytes");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// The buffer is reserved at the announced length; a body that meets its
// announced length ends in a buffer of its size, and one that announces
// much and sends little costs what it sent: the untouched reservation is
// neither made resident nor wiped.
TEST_F(ClientFetcherTest, AnnouncedBodyEndsInOneBufferOfItsSize) {
  ClientFetcher fetcher;
  for (std::size_t size : {std::size_t{3} * 65536 + 7, (std::size_t{4} << 20) + 3}) {
    SCOPED_TRACE(size);
    const FetchResult result =
        fetch(fetcher, server().http("/large?bytes=" + std::to_string(size)));
    ASSERT_TRUE(result) << outcome(result);
    EXPECT_EQ(result->size(), size);
    EXPECT_EQ(result->capacity(), size);
  }
  // Announced at the limit, one byte sent: a body cut short.
  const long before_kib = zq_test_support::status_kib("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
  EXPECT_THAT(outcome(fetch(fetcher, server().http("/large?bytes=268435456&send=1"))),
              StartsWith(std::string(kTransportPrefix) +
                         "answer from url (<redacted URL>) was cut short: 1 of its announced "
                         "268435456 bytes arrived ("));
  EXPECT_LT(zq_test_support::status_kib("VmHWM") - before_kib, 32 * 1024);
}

// The hold goes once the exchange has ended: with the result, after the
// server answered a dropped request, and at once for a request never sent.
TEST_F(ClientFetcherTest, InFlightHoldLastsUntilTheExchangeEnds) {
  ClientFetcher fetcher;
  auto wait_released = [](const std::weak_ptr<const void>& hold) {
    for (int attempt = 0; attempt < 200 && !hold.expired(); ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return hold.expired();
  };
  const std::string echo_url = server().http("/echo");
  const std::string delayed_url = server().http("/delay?ms=500&tag=held");
  {
    auto hold = std::make_shared<int>(1);
    std::weak_ptr<const void> watch = hold;
    ContinuationLog log;
    FetchFuture future(fetcher.request(echo_url, Method::kGet, {}, {}, {.hold = std::move(hold)}),
                       &trap);
    EXPECT_EQ(echoed_line(outcome(run(future, log)), "method"), "GET");
    EXPECT_TRUE(watch.expired());
  }
  {
    auto hold = std::make_shared<int>(2);
    std::weak_ptr<const void> watch = hold;
    {
      ContinuationLog log;
      FetchFuture future(
          fetcher.request(delayed_url, Method::kGet, {}, {}, {.hold = std::move(hold)}), &trap);
      poll(future, log);
    }  // dropped while on the wire
    EXPECT_FALSE(watch.expired()) << "released before the server answered";
    EXPECT_TRUE(wait_released(watch));
    EXPECT_EQ(outcome(fetch(fetcher, server().http("/stats?tag=held"))),
              "delayed answered 1 abandoned 0\n");
  }
  {
    auto hold = std::make_shared<int>(3);
    std::weak_ptr<const void> watch = hold;
    ContinuationLog log;
    FetchFuture future(
        fetcher.request(echo_url, Method::kGet, {{"X-Bad", "a\nb"}}, {}, {.hold = std::move(hold)}),
        &trap);
    EXPECT_EQ(outcome(run(future, log)), "error: error parsing request header");
    EXPECT_TRUE(watch.expired());
  }
}

TEST_F(ClientFetcherTest, BodyResumesOnThePollingThreadAndTheIoThreadOnlyWakesIt) {
  ClientFetcher fetcher;
  const std::string url = server().http("/delay?ms=100");
  auto body = [](HttpFetcher& fetcher,
                 const std::string& url) -> zq_async::Task<std::pair<std::thread::id, bool>> {
    FetchResult result = co_await fetcher.request(url, Method::kGet, {}, {}, {});
    co_return std::pair(std::this_thread::get_id(), result.has_value());
  };
  using Outcome = std::pair<std::thread::id, bool>;
  ContinuationLog log;
  zq_async::Future<Outcome> future(body(fetcher, url), [](std::exception_ptr) noexcept {
    return Outcome(std::thread::id(), false);
  });
  const Outcome resumed = run(future, log);
  EXPECT_TRUE(resumed.second);
  EXPECT_EQ(resumed.first, std::this_thread::get_id());
  // "Maybe ready" from a delivery thread (never the I/O thread), then "ready"
  // from the second poll.
  ASSERT_EQ(log.codes(), (std::vector<int>{zq_async::kPollMaybeReady, zq_async::kPollReady}));
  EXPECT_NE(log.thread_of_call(0), std::this_thread::get_id());
  EXPECT_EQ(log.thread_of_call(1), std::this_thread::get_id());
}

// A host whose continuation blocks (an event loop that is busy) holds up
// neither the I/O thread nor the continuations of other requests.
TEST_F(ClientFetcherTest, BlockedContinuationHoldsUpNoOtherRequest) {
  ClientFetcher fetcher;
  struct BlockingHost {
    std::mutex mutex;
    std::condition_variable changed;
    bool other_delivered = false;
    bool released_in_time = false;
    bool returned = false;
    static void continuation(std::uint64_t datum, std::int8_t) {
      auto* host = reinterpret_cast<BlockingHost*>(static_cast<std::uintptr_t>(datum));
      std::unique_lock lock(host->mutex);
      host->released_in_time = host->changed.wait_for(lock, std::chrono::seconds(5),
                                                      [&] { return host->other_delivered; });
      host->returned = true;
      host->changed.notify_all();
    }
  } blocking;
  const std::string url = server().http("/delay?ms=10");
  FetchFuture blocked(fetcher.request(url, Method::kGet, {}, {}, {}), &trap);
  blocked.poll(&BlockingHost::continuation, reinterpret_cast<std::uintptr_t>(&blocking));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its continuation now blocks

  FetchFuture other(fetcher.request(url, Method::kGet, {}, {}, {}), &trap);
  ContinuationLog log;
  EXPECT_EQ(echoed_line(outcome(run(other, log)), "method"), "GET");
  {
    std::lock_guard lock(blocking.mutex);
    blocking.other_delivered = true;
  }
  blocking.changed.notify_all();
  {
    std::unique_lock lock(blocking.mutex);
    blocking.changed.wait(lock, [&] { return blocking.returned; });
    EXPECT_TRUE(blocking.released_in_time);
  }
  blocked.release();
}

// Requests run at once, each on a connection of its own; those connections
// stay pooled afterwards (libcurl alone would keep four for each transfer
// still running as each came back), so the next such run opens none.
TEST_F(ClientFetcherTest, ManyRequestsRunAtOnceAndTheirConnectionsStayPooled) {
  ClientFetcher fetcher;
  const std::string url = server().http("/delay?ms=200");
  auto run_at_once = [&] {
    std::vector<std::unique_ptr<ContinuationLog>> logs;
    std::vector<std::unique_ptr<FetchFuture>> futures;
    for (int i = 0; i < 8; ++i) {
      logs.push_back(std::make_unique<ContinuationLog>());
      futures.push_back(
          std::make_unique<FetchFuture>(fetcher.request(url, Method::kGet, {}, {}, {}), &trap));
      poll(*futures.back(), *logs.back());
    }
    for (int i = 0; i < 8; ++i) {
      ASSERT_TRUE(logs[i]->wait_for_calls(1));
      EXPECT_EQ(logs[i]->codes().front(), zq_async::kPollMaybeReady);
      EXPECT_EQ(echoed_line(outcome(run(*futures[i], *logs[i])), "method"), "GET");
    }
  };
  run_at_once();
  const int opened = accepted_connections(server());
  run_at_once();
  EXPECT_EQ(accepted_connections(server()) - opened, 1);  // the count's own
}

TEST_F(ClientFetcherTest, FreedFutureLetsItsExchangeFinish) {
  ClientFetcher fetcher;
  const std::string url = server().http("/delay?ms=300&tag=freed");
  {
    ContinuationLog log;  // outlives the future, whose end calls the stored continuation
    FetchFuture future(fetcher.request(url, Method::kGet, {}, {}, {}), &trap);
    poll(future, log);  // on the wire now; the future is freed unfinished
  }
  // The server notes whether the client was still there when it answered.
  ClientFetcher observer;
  std::string stats;
  for (int attempt = 0; attempt < 100; ++attempt) {
    stats = outcome(fetch(observer, server().http("/stats?tag=freed")));
    if (stats != "delayed answered 0 abandoned 0\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(stats, "delayed answered 1 abandoned 0\n");
}

TEST_F(ClientFetcherTest, RequestsInFlightEndWhenTheFetcherStops) {
  auto fetcher = std::make_unique<ClientFetcher>();
  const std::string url = server().http("/hang");
  ContinuationLog log;
  FetchFuture future(fetcher->request(url, Method::kGet, {}, {}, {}), &trap);
  poll(future, log);
  fetcher.reset();
  EXPECT_EQ(outcome(run(future, log)),
            "error: internal error: failed to complete fetcher I/O task for sending http request");
}

TEST_F(ClientFetcherTest, RequestDoesNothingUntilPolled) {
  ClientFetcher fetcher;
  const std::string url = server().http("/delay?ms=0&tag=unpolled");
  { FetchFuture never_polled(fetcher.request(url, Method::kGet, {}, {}, {}), &trap); }
  ClientFetcher observer;
  EXPECT_EQ(outcome(fetch(observer, server().http("/stats?tag=unpolled"))),
            "delayed answered 0 abandoned 0\n");
}

}  // namespace
}  // namespace zq_client_fetcher
