/*
 * Checks the client used before sign-in: its argument checks, whole requests against a fake
 * fetcher, how it is built from a device, and the texts its errors print. The request tests share
 * EchoClientFixture, whose send() runs request_unencrypted through run_task and reads the answer
 * with read_echo. Each of them sets the fetcher's answer first, sends, then compares both the
 * result and what the fetcher recorded, so a request refused early shows up as a sent count of
 * zero.
 */
#include "zq-q4-client/unauthenticated_client.h"

#include <gtest/gtest.h>

#include "foundation/json/read.h"
#include "tests/support/run_task.h"
#include "zq-device/client_config.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-q4-client/tests/session_test_util.h"
#include "zq-q4-client/validate.h"

namespace zq_q4_client {
namespace {

using testing::FakeFetcher;
using zq_http_fetcher::Method;
using zq_test_support::run_task;

TEST(Validate, MethodsAndBodies) {
  struct Case {
    std::string method;
    std::string_view body;
    const char* error;  // null when accepted
  };
  // The method is judged before the body: HEAD with "x" gives the unsupported method text, not the
  // one about the body. An empty body is accepted for POST as well as for GET and DELETE.
  const Case cases[] = {
      {"GET", "", nullptr},
      {"DELETE", "", nullptr},
      {"POST", "", nullptr},
      {"POST", "x", nullptr},
      {"PUT", "x", nullptr},
      {"PATCH", "x", nullptr},
      {"GET", "x", "an internal issue occurred: request body unsupported for http method"},
      {"DELETE", "x", "an internal issue occurred: request body unsupported for http method"},
      {"HEAD", "", "an internal issue occurred: unsupported http method"},
      {"HEAD", "x", "an internal issue occurred: unsupported http method"},
      {"OPTIONS", "", "an internal issue occurred: unsupported http method"},
      {"TRACE", "", "an internal issue occurred: unsupported http method"},
      {"CONNECT", "", "an internal issue occurred: unsupported http method"},
      {"PURGE", "", "an internal issue occurred: unsupported http method"},
      {"get", "", "an internal issue occurred: unsupported http method"},
  };
  for (const Case& c : cases) {
    // from_text must take even "PURGE" and lower-case "get" for their rows to reach validate,
    // which is where they are refused.
    std::optional<Method> method = Method::from_text(c.method);
    ASSERT_TRUE(method) << c.method;
    auto valid = validate(*method, testing::bytes_of(c.body));
    if (c.error == nullptr) {
      EXPECT_TRUE(valid) << c.method << " " << c.body;
      continue;
    }
    ASSERT_FALSE(valid) << c.method << " " << c.body;
    EXPECT_EQ(valid.error().kind(), Error::Kind::Internal);
    EXPECT_EQ(valid.error().to_string(), c.error) << c.method << " " << c.body;
    // ASSERT ends the test on a null payload, because the next line dereferences it. The payload
    // carries the refused method, so a caller can tell which one it was without parsing the text.
    ASSERT_NE(valid.error().payload<InternalIssue>(), nullptr);
    EXPECT_EQ(valid.error().payload<InternalIssue>()->method(), *method);
  }
}

// The error text is built from the role, here "item id", and leaves out the refused value
// "../secret", so the message does not repeat untrusted input.
TEST(CheckPathIdentifier, RefusesNonIdentifiersNamingOnlyTheirRole) {
  EXPECT_TRUE(check_path_identifier("vault id", "x2abcd7efgh2ijklmn3opqrstu"));
  auto refused = check_path_identifier("item id", "../secret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), Error::Kind::InvalidPathIdentifier);
  EXPECT_EQ(refused.error().to_string(), "item id is not a valid identifier");
}

struct Echo {
  std::string value;
};

// Reads one object through a record spec. The callback ignores the field index because kFields has
// a single entry; with a second field it would have to choose its target by index. An unlisted
// member such as "other" is skipped, while a missing "value" is an error, and the tests below rely
// on both.
std::expected<Echo, zq_json::Error> read_echo(zq_json::Reader& reader) {
  static constexpr zq_json::Field kFields[] = {{"value"}};
  static constexpr zq_json::RecordSpec kSpec{"struct Echo", kFields};
  Echo echo;
  auto done = zq_json::read_record(reader, kSpec, [&](std::size_t, zq_json::Reader& r) {
    return zq_json::read_string_into(r, echo.value);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return echo;
}

// The order of the members matters: fetcher is initialised first because client's initialiser
// passes it to the session. Test and session then hold the same fetcher, so answers set on it
// after construction are still seen.
struct EchoClientFixture {
  std::shared_ptr<FakeFetcher> fetcher = std::make_shared<FakeFetcher>();
  UnauthenticatedQ4Client client{testing::plain_session(fetcher), "https://svc.example/"};

  // Two layers come back: the optional belongs to run_task, the expected inside it to the request,
  // so tests look at the outer one before the inner one.
  std::optional<std::expected<Echo, Error>> send(Method method, std::string_view body = "") {
    // Static, so that the array behind the span outlives the task that reads it.
    static constexpr std::string_view kSegments[] = {"api", "v3", "auth", "start"};
    return run_task(request_unencrypted(client, kSegments, std::move(method),
                                        Headers{{"X-Tallowick-Session-Id", "S"}}, to_bytes(body),
                                        read_echo));
  }
};

TEST(RequestUnencrypted, BuildsTheUrlSendsAndReadsTheAnswer) {
  EchoClientFixture f;
  // Space around the document and an unlisted member must not make the read fail.
  f.fetcher->answer_body(testing::bytes_of(R"( {"value":"v","other":1} )"));

  auto answer = f.send(Method::kPost, R"({"email":"a@b.c"})");

  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->value, "v");
  auto sent = f.fetcher->sent();
  ASSERT_EQ(sent.size(), 1u);
  // The URL ends in "?" although there is no query.
  EXPECT_EQ(sent[0].url, "https://svc.example/api/v3/auth/start?");
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(testing::text_of(sent[0].body), R"({"email":"a@b.c"})");
  EXPECT_EQ(*sent[0].header("X-Tallowick-Session-Id"), "S");
  EXPECT_NE(sent[0].header("ZQ-User-Agent"), nullptr);
  EXPECT_EQ(sent[0].header("X-Tallowick-MAC"), nullptr);
}

// The rows follow a request's path: validate refuses the first two before the fetcher is called,
// the third fails in the exchange, and the last three get an answer that does not read. Hence 0
// requests sent for the first two rows and 1 for the others.
TEST(RequestUnencrypted, FailuresInOrder) {
  struct Case {
    const char* name;
    Method method;
    std::string_view body;
    std::optional<std::string> answer;  // none: the fetcher answers 500
    Error::Kind kind;
    std::string text;
    std::size_t sent;
  };
  const Case cases[] = {
      {"refused method", Method::kHead, "", "{}", Error::Kind::Internal,
       "an internal issue occurred: unsupported http method", 0},
      {"GET with a body", Method::kGet, "x", "{}", Error::Kind::Internal,
       "an internal issue occurred: request body unsupported for http method", 0},
      {"status error", Method::kPost, "x", std::nullopt, Error::Kind::Http,
       "http error: unexpected http status: 500 Internal Server Error", 1},
      {"empty answer", Method::kPost, "x", "", Error::Kind::Deserialization,
       "deserialization error", 1},
      {"missing field", Method::kPost, "x", "{}", Error::Kind::Deserialization,
       "deserialization error", 1},
      {"trailing text", Method::kPost, "x", R"({"value":"v"} x)", Error::Kind::Deserialization,
       "deserialization error", 1},
  };
  for (const Case& c : cases) {
    EchoClientFixture f;
    // An empty string still counts as an answer, so the "empty answer" row sends back a zero-byte
    // body; only nullopt takes the error branch.
    if (c.answer) {
      f.fetcher->answer_body(testing::bytes_of(*c.answer));
    } else {
      f.fetcher->answer_error(
          zq_http_fetcher::Error(zq_http_fetcher::Error::UnexpectedHttpStatus{500}));
    }
    auto answer = f.send(c.method, c.body);
    ASSERT_TRUE(answer && !*answer) << c.name;
    EXPECT_EQ(answer->error().kind(), c.kind) << c.name;
    EXPECT_EQ(answer->error().to_string(), c.text) << c.name;
    EXPECT_EQ(f.fetcher->sent().size(), c.sent) << c.name;
  }
}

TEST(UnauthenticatedQ4Client, TakesItsTextsFromTheDevice) {
  zq_device::client_config::ClientConfig config;
  config.sdk_version = "0.1.0";
  config.programming_language = "Go";
  config.integration_name = "tool";
  config.integration_version = "2";
  config.request_library_name = "net/http";
  config.request_library_version = "1.22";
  config.os = "linux";
  config.os_version = "6.1";
  config.architecture = "x86_64";
  zq_device::device::SdkDevice device("DEV", config);
  auto fetcher = std::make_shared<FakeFetcher>();

  UnauthenticatedQ4Client client = UnauthenticatedQ4Client::create(
      "https://svc.example/", device, fetcher, Headers{{"ZQ-Throttling-Token", "t"}});

  EXPECT_EQ(client.url(), "https://svc.example/");
  // The expected texts are asked from the device itself, so this test does not depend on their
  // format.
  EXPECT_EQ(client.session().zq_user_agent(), device.zq_user_agent());
  EXPECT_EQ(client.session().user_agent(), device.analytics_user_agent());
  EXPECT_EQ(client.session().client(), device.descriptor());
  EXPECT_EQ(client.session().extra_headers(), (Headers{{"ZQ-Throttling-Token", "t"}}));
  EXPECT_EQ(client.session().fetcher().get(), fetcher.get());
}

TEST(Error, TextsOfKindsWithoutOwnPayloadText) {
  const std::pair<Error, std::string> cases[] = {
      {Error(Error::Kind::InvalidSessionHash), "invalid session hash error"},
      {Error(Error::Kind::InvalidUserId), "invalid user id error"},
      {Error(Error::Kind::InvalidSecretKey), "invalid secret key"},
      {Error(Error::Kind::UnableToRegisterDevice), "unable to register device"},
      {Error(Error::Kind::DeletedDevice), "deleted device"},
      {Error(Error::Kind::InvalidSessionId), "invalid session id"},
      {Error(Error::Kind::InvalidUserAuthParameters), "invalid user auth parameters"},
      {Error::unknown_device_status("weird"), "unknown device status"},
      {Error::crypto(zq_crypto::Error(zq_crypto::Error::Kind::RngError)), "crypto error"},
      {Error::device_invalid_os_name("plan9"), "device error: The OS name is invalid: plan9"},
      {Error::throttle_token(zq_throttle_token::Error::internal("x")),
       "throttle token error: internal error: x"},
      {Error::invalid_path_identifier("vault id"), "vault id is not a valid identifier"},
      {Error::http(zq_http_fetcher::Error(zq_http_fetcher::Error::InvalidHttpStatus{})),
       "http error: invalid http status"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.to_string(), text);
  // The text above leaves "weird" out, but the payload keeps it for callers that need the value.
  EXPECT_EQ(*Error::unknown_device_status("weird").payload<std::string>(), "weird");
  EXPECT_EQ(*Error::device_invalid_os_name("plan9").device_os_name(), "plan9");
  // Http needs the fetcher's error as its payload, so building it from the kind alone throws; the
  // table above makes one through Error::http.
  EXPECT_THROW((void)Error(Error::Kind::Http), zq_unreachable::InternalError);
}

}  // namespace
}  // namespace zq_q4_client
