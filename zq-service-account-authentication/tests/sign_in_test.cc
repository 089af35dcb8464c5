/*
 * Tests establish_session against scripted answers, checking both its result and the exact
 * requests it sends. Each test hands a list of answers to sign_in, which queues them in a
 * FakeFetcher, runs the task to its end and returns the result with the recorded requests. The
 * flow starts with a lookup; depending on the device status it registers or reauthorises the
 * device and looks up once more, then ends with the SRP exchange. Answers are consumed in order,
 * so a script must list them in the order of the requests. The expected values rely on the
 * credentials and device from the shared test helpers.
 */
#include "zq-service-account-authentication/sign_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/run_task.h"
#include "zq-q4-client/tests/fake_fetcher.h"
#include "zq-service-account-authentication/tests/sign_in_test_util.h"

namespace zq_service_account_authentication {
namespace {

using zq_q4_client::Error;
using zq_q4_client::testing::FakeFetcher;
using zq_q4_client::testing::FetchResult;
using zq_q4_client::testing::SentRequest;
using zq_test_support::run_task;

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Two different ids let a test tell whether the sign-in went on with the session of the first
// lookup or of the second.
constexpr std::string_view kFirstSession = "SESSIONONEAAAAAA";
constexpr std::string_view kSecondSession = "SESSIONTWOAAAAAA";

// A lookup answer with the token's user auth and account key, the given
// status (a JSON value or nothing) and session id (nothing for none).
std::string lookup(std::optional<std::string_view> status,
                   std::optional<std::string_view> session_id = kFirstSession) {
  // The status is inserted as raw JSON, so callers supply the quotes themselves: R"("ok")" gives
  // "status":"ok", while null without quotes gives a JSON null. The session id, by contrast, is
  // quoted here. An absent value leaves its member out altogether.
  std::string json = "{";
  if (status) json += std::string(R"("status":)") + std::string(*status) + ",";
  if (session_id) json += std::string(R"("sessionID":")") + std::string(*session_id) + "\",";
  json += std::string(R"("accountKeyUuid":"ABCDEF","userAuth":)") +
          std::string(testing::kUserAuth) + "}";
  return json;
}

// userB is read as hexadecimal. The value 02 lets the exchange finish, while 1 and xyz end in a
// crypto error in the table below.
constexpr std::string_view kSrpAnswer = R"({"userB":"02"})";

// One scripted answer: a body, or an HTTP status from 400 to 599.
struct Answer {
  std::string body;
  // Zero means that the body is the answer, so an empty body can still be scripted as a successful
  // response.
  std::uint16_t status = 0;
};

Answer status(std::uint16_t code) { return Answer{"", code}; }

// What a request must look like: method, path after the base URL (without
// the final "?") and its X-Tallowick-Session-Id (empty for none).
struct Expected {
  std::string method;
  std::string path;
  std::string_view session_header;
};

// The second lookup is matched against this same value: it too goes out without a session header,
// although the first answer already named a session.
const Expected kLookup{"POST", "api/v3/auth/start", ""};
Expected srp(std::string_view session) { return {"POST", "api/v1/auth", session}; }
// Registration and reauthorisation both run under the first lookup's session, since they are sent
// before a second lookup can name another.
const Expected kRegister{"POST", "api/v1/device", kFirstSession};
const Expected kReauthorize{"PUT", "api/v1/device/abcdefghijklmnopqrstuvwxyz/reauthorize",
                            kFirstSession};

struct Outcome {
  // The outer optional comes from run_task and the inner expected from the sign-in itself. Tests
  // check both levels before they read the session details.
  std::optional<std::expected<zq_q4_client::AuthenticatedSessionDetails, Error>> result;
  std::vector<SentRequest> sent;
};

// The answers are queued before the task runs, and the requests are read once it has finished. The
// fetcher is shared with the client, so this function can still read what was sent. Answers left
// over are not reported; tests notice an early stop through the number of requests. The default
// device is a temporary that lives until the call returns, which covers the whole run of the task.
Outcome sign_in(const std::vector<Answer>& answers,
                const zq_device::device::SdkDevice& device = testing::device()) {
  auto fetcher = std::make_shared<FakeFetcher>();
  for (const Answer& answer : answers) {
    if (answer.status != 0) {
      fetcher->answer_error(zq_http_fetcher::Error::UnexpectedHttpStatus{answer.status});
    } else {
      fetcher->answer_body(std::vector<std::uint8_t>(answer.body.begin(), answer.body.end()));
    }
  }
  auto client = testing::client(fetcher);
  auto credentials = testing::credentials();
  auto result = run_task(establish_session(client, credentials, device));
  return Outcome{std::move(result), fetcher->sent()};
}

void expect_requests(const std::vector<SentRequest>& sent, const std::vector<Expected>& expected) {
  // The sizes are compared first because the loop uses one index for both lists. A failed ASSERT
  // leaves only this helper, not the test that called it.
  ASSERT_EQ(sent.size(), expected.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].method, expected[i].method);
    // The final "?" is part of each URL sent, even though these requests have no query parameters.
    EXPECT_EQ(sent[i].url, std::string(testing::kBaseUrl) + expected[i].path + "?");
    const auto* session_header = sent[i].header("X-Tallowick-Session-Id");
    if (expected[i].session_header.empty()) {
      EXPECT_EQ(session_header, nullptr);
    } else {
      ASSERT_NE(session_header, nullptr);
      EXPECT_EQ(*session_header, expected[i].session_header);
    }
    // These headers must be absent throughout the sign-in. The throttling token is missing because
    // testing::client supplies no source for it.
    EXPECT_EQ(sent[i].header("X-Tallowick-MAC"), nullptr);
    EXPECT_EQ(sent[i].header("ZQ-Data-Consistency"), nullptr);
    EXPECT_EQ(sent[i].header("ZQ-Throttling-Token"), nullptr);
    ASSERT_NE(sent[i].header("ZQ-User-Agent"), nullptr);
  }
}

TEST(EstablishSession, DeviceStatusesAndTheChecksOfTheAnswer) {
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<Expected> requests;
    // The error text, or nothing for a session whose id is `session`.
    std::optional<std::string> error;
    std::string_view session = kFirstSession;
  };
  // The error rows also fix the order of the checks. An empty object lacks both user auth and
  // session id yet reports the user auth, so that is checked first. An unknown status without a
  // session id reports the session id, so that is checked before the status.
  const std::string ok = lookup(R"("ok")");
  const std::string second_ok = lookup(R"("ok")", kSecondSession);
  const std::string srp_answer(kSrpAnswer);
  // Each row gives the answers and the requests they must lead to; an error row stops at the
  // request whose answer was refused. The second lookup is judged only against the step just
  // taken: after a registration, "device-not-registered" fails, but "device-deleted" or an unknown
  // status goes on, and the reverse holds after a reauthorisation. An unknown status in the first
  // lookup is an error. The account key and the salt are compared with regard to letter case, but
  // a null or missing account key is accepted. Registration answers may be {}, [] or null, but not
  // empty.
  const Case cases[] = {
      {"status ok", {{ok}, {srp_answer}}, {kLookup, srp(kFirstSession)}, {}},
      {"no status", {{lookup({})}, {srp_answer}}, {kLookup, srp(kFirstSession)}, {}},
      {"null status", {{lookup("null")}, {srp_answer}}, {kLookup, srp(kFirstSession)}, {}},
      {"not registered, then ok",
       {{lookup(R"("device-not-registered")")}, {"{}"}, {second_ok}, {srp_answer}},
       {kLookup, kRegister, kLookup, srp(kSecondSession)},
       {},
       kSecondSession},
      {"not registered, then deleted goes on",
       {{lookup(R"("device-not-registered")")},
        {"[]"},
        {lookup(R"("device-deleted")", kSecondSession)},
        {srp_answer}},
       {kLookup, kRegister, kLookup, srp(kSecondSession)},
       {},
       kSecondSession},
      {"not registered, then an unknown status goes on",
       {{lookup(R"("device-not-registered")")},
        {"null"},
        {lookup(R"("whatever")", kSecondSession)},
        {srp_answer}},
       {kLookup, kRegister, kLookup, srp(kSecondSession)},
       {},
       kSecondSession},
      {"not registered twice",
       {{lookup(R"("device-not-registered")")},
        {"{}"},
        {lookup(R"("device-not-registered")", kSecondSession)}},
       {kLookup, kRegister, kLookup},
       "unable to register device"},
      {"deleted, then ok",
       {{lookup(R"("device-deleted")")}, {"null"}, {second_ok}, {srp_answer}},
       {kLookup, kReauthorize, kLookup, srp(kSecondSession)},
       {},
       kSecondSession},
      {"deleted, then not registered goes on without registering",
       {{lookup(R"("device-deleted")")},
        {"{}"},
        {lookup(R"("device-not-registered")", kSecondSession)},
        {srp_answer}},
       {kLookup, kReauthorize, kLookup, srp(kSecondSession)},
       {},
       kSecondSession},
      {"deleted twice",
       {{lookup(R"("device-deleted")")}, {"{}"}, {lookup(R"("device-deleted")", kSecondSession)}},
       {kLookup, kReauthorize, kLookup},
       "deleted device"},
      {"second answer without session id",
       {{lookup(R"("device-deleted")")}, {"{}"}, {lookup({}, std::nullopt)}},
       {kLookup, kReauthorize, kLookup},
       "invalid session id"},
      {"capitalised status", {{lookup(R"("Ok")")}}, {kLookup}, "unknown device status"},
      {"status ok without session id",
       {{lookup(R"("ok")", std::nullopt)}},
       {kLookup},
       "invalid session id"},
      {"unknown status without session id",
       {{lookup(R"("weird")", std::nullopt)}},
       {kLookup},
       "invalid session id"},
      {"no status and no session id",
       {{lookup({}, std::nullopt)}},
       {kLookup},
       "invalid session id"},
      {"empty answer object", {{"{}"}}, {kLookup}, "invalid user auth parameters"},
      {"account key differs in letter case",
       {{R"({"accountKeyUuid":"abcdef","sessionID":"SESSIONONEAAAAAA","userAuth":)" +
         std::string(testing::kUserAuth) + "}"}},
       {kLookup},
       "invalid secret key"},
      {"account key null",
       {{R"({"accountKeyUuid":null,"sessionID":"SESSIONONEAAAAAA","userAuth":)" +
         std::string(testing::kUserAuth) + "}"},
        {srp_answer}},
       {kLookup, srp(kFirstSession)},
       {}},
      {"iterations differ by one",
       {{R"({"sessionID":"SESSIONONEAAAAAA","userAuth":{"alg":"PBES2g-HS256","iterations":100001,"method":"SRPg-4096","salt":"c2FsdA"}})"}},
       {kLookup},
       "invalid user auth parameters"},
      {"salt differs in letter case",
       {{R"({"sessionID":"SESSIONONEAAAAAA","userAuth":{"alg":"PBES2g-HS256","iterations":100000,"method":"SRPg-4096","salt":"C2FsdA"}})"}},
       {kLookup},
       "invalid user auth parameters"},
      {"lookup refused",
       {status(500)},
       {kLookup},
       "http error: unexpected http status: 500 Internal Server Error"},
      {"lookup not JSON", {{"<html>"}}, {kLookup}, "deserialization error"},
      {"lookup with an invalid new e-mail",
       {{R"({"newEmail":"no at sign"})"}},
       {kLookup},
       "deserialization error"},
      {"registration answer empty",
       {{lookup(R"("device-not-registered")")}, {""}},
       {kLookup, kRegister},
       "deserialization error"},
      {"registration refused",
       {{lookup(R"("device-not-registered")")}, status(403)},
       {kLookup, kRegister},
       "http error: unexpected http status: 403 Forbidden"},
      {"re-authorisation answer empty",
       {{lookup(R"("device-deleted")")}, {""}},
       {kLookup, kReauthorize},
       "deserialization error"},
      {"second lookup refused",
       {{lookup(R"("device-deleted")")}, {"{}"}, status(429)},
       {kLookup, kReauthorize, kLookup},
       "http error: unexpected http status: 429 Too Many Requests"},
      {"SRP answer without userB",
       {{ok}, {"{}"}},
       {kLookup, srp(kFirstSession)},
       "deserialization error"},
      {"SRP answer with B of 1",
       {{ok}, {R"({"userB":"1"})"}},
       {kLookup, srp(kFirstSession)},
       "crypto error"},
      {"SRP answer with B not hexadecimal",
       {{ok}, {R"({"userB":"xyz"})"}},
       {kLookup, srp(kFirstSession)},
       "crypto error"},
      {"SRP exchange refused",
       {{ok}, status(401)},
       {kLookup, srp(kFirstSession)},
       "http error: unexpected http status: 401 Unauthorized"},
  };
  for (const Case& c : cases) {
    // The rows share one loop, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    Outcome outcome = sign_in(c.answers);
    ASSERT_TRUE(outcome.result);
    expect_requests(outcome.sent, c.requests);
    // An error row has no session details to read, so it ends after the exact error text is
    // compared.
    if (c.error) {
      ASSERT_FALSE(*outcome.result);
      EXPECT_EQ(outcome.result->error().to_string(), *c.error);
      continue;
    }
    ASSERT_TRUE(*outcome.result) << outcome.result->error().to_string();
    const auto& details = **outcome.result;
    EXPECT_EQ(details.session_key().session_id().text(), c.session);
    // The first request id must lie between 1 and 16777215, which is 2^24 - 1; zero is excluded.
    EXPECT_GE(details.next_request_id(), 1u);
    EXPECT_LE(details.next_request_id(), 16777215u);
    // The SRP exchange names the session of the final lookup answer.
    EXPECT_NE(text_of(outcome.sent.back().body)
                  .find(std::string(R"("sessionID":")") + std::string(c.session) + "\""),
              std::string::npos);
  }
}

TEST(EstablishSession, RequestBodies) {
  // A registration path with two session ids covers three kinds of body in one run: lookup,
  // registration and SRP exchange.
  Outcome outcome = sign_in({{lookup(R"("device-not-registered")")},
                             {"{}"},
                             {lookup(R"("ok")", kSecondSession)},
                             {std::string(kSrpAnswer)}});
  ASSERT_TRUE(outcome.result && *outcome.result);
  ASSERT_EQ(outcome.sent.size(), 4u);
  const std::string lookup_body = R"({"email":"robot@example.com","skFormat":"A3","skid":"ABCDEF",)"
                                  R"("deviceUuid":"abcdefghijklmnopqrstuvwxyz"})";
  EXPECT_EQ(text_of(outcome.sent[0].body), lookup_body);
  // The bodies are compared as text, so a change in member order fails here as well. The user
  // agent joins the language, the SDK version and the integration's name and version: C++, 0.1 and
  // test/1.
  EXPECT_EQ(text_of(outcome.sent[1].body),
            R"({"uuid":"abcdefghijklmnopqrstuvwxyz","clientName":"Kestrelle SDK",)"
            R"("clientVersion":"1000001","name":"SDK","model":"x86_64","osName":"Linux",)"
            R"("osVersion":"6.1","userAgent":"Kestrelle C++ SDK/0.1 test/1"})");
  EXPECT_EQ(text_of(outcome.sent[2].body), lookup_body);

  // userA differs from run to run, so only the fixed text around it and the form of the number can
  // be checked.
  const std::string srp_body = text_of(outcome.sent[3].body);
  const std::string prefix = R"({"sessionID":"SESSIONTWOAAAAAA","userA":")";
  ASSERT_EQ(srp_body.substr(0, prefix.size()), prefix);
  ASSERT_EQ(srp_body.substr(srp_body.size() - 2), "\"}");
  // Drops the prefix at the front and the closing quote and brace, two characters, at the end.
  const std::string user_a = srp_body.substr(prefix.size(), srp_body.size() - prefix.size() - 2);
  // 4096 bits fill 1024 hexadecimal digits. The lower bound leaves room for a random value that
  // starts with zeros.
  EXPECT_GT(user_a.size(), 900u);  // a 4096-bit number
  EXPECT_EQ(user_a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(EstablishSession, ReauthorisationSendsAnEmptyBody) {
  Outcome outcome = sign_in({{lookup(R"("device-deleted")")},
                             {"{}"},
                             {lookup(R"("ok")", kSecondSession)},
                             {std::string(kSrpAnswer)}});
  ASSERT_TRUE(outcome.result && *outcome.result);
  ASSERT_EQ(outcome.sent.size(), 4u);
  // Request 1 is the reauthorisation; it identifies the device by its path alone and has no JSON
  // body, not even {}.
  EXPECT_TRUE(outcome.sent[1].body.empty());
}

TEST(EstablishSession, RegistrationOsNames) {
  struct Case {
    std::string os;
    std::optional<std::string> os_name;  // nothing: refused
  };
  // Names are matched without regard to letter case, so LINUX becomes Linux. "macos" is refused
  // all the same, since the accepted name for that system is darwin.
  const Case cases[] = {
      {"darwin", "MacOS"},     {"Darwin", "MacOS"},    {"linux", "Linux"},
      {"LINUX", "Linux"},      {"windows", "Windows"}, {"FreeBSD", std::nullopt},
      {"macos", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.os);
    Outcome outcome = sign_in({{lookup(R"("device-not-registered")")},
                               {"{}"},
                               {lookup(R"("ok")", kSecondSession)},
                               {std::string(kSrpAnswer)}},
                              testing::device(c.os));
    ASSERT_TRUE(outcome.result);
    if (!c.os_name) {
      // Refused before the registration is sent.
      ASSERT_FALSE(*outcome.result);
      EXPECT_EQ(outcome.result->error().kind(), Error::Kind::Device);
      // The error quotes the name in lower case, so FreeBSD is reported as freebsd. The cast to
      // unsigned char is needed because tolower is undefined for negative values other than EOF.
      std::string lowered = c.os;
      for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(outcome.result->error().to_string(),
                "device error: The OS name is invalid: " + lowered);
      // Only the lookup went out: the name is converted while the registration is being prepared,
      // after the device was reported as unregistered.
      EXPECT_EQ(outcome.sent.size(), 1u);
      continue;
    }
    ASSERT_TRUE(*outcome.result) << outcome.result->error().to_string();
    ASSERT_EQ(outcome.sent.size(), 4u);
    EXPECT_NE(text_of(outcome.sent[1].body).find(R"("osName":")" + *c.os_name + "\""),
              std::string::npos);
  }
}

TEST(EstablishSession, AnUnknownOsSignsInWhenTheDeviceIsRegistered) {
  // The OS name is converted only for a registration. With status ok that step is skipped, so
  // plan9 gets through with just the lookup and the SRP exchange.
  Outcome outcome =
      sign_in({{lookup(R"("ok")")}, {std::string(kSrpAnswer)}}, testing::device("plan9"));
  ASSERT_TRUE(outcome.result);
  EXPECT_TRUE(*outcome.result);
  EXPECT_EQ(outcome.sent.size(), 2u);
}

TEST(EstablishSession, DeviceIdThatCannotStandInAPathIsRefusedBeforeReauthorisation) {
  // The id becomes a path segment of the reauthorisation URL. A slash or ".." would lead to
  // another path, "?" would start a query, and an empty id would leave the segment blank.
  for (std::string_view device_id : {"../../api/v1/auth", "", "a/b", "a?b"}) {
    SCOPED_TRACE(device_id);
    Outcome outcome =
        sign_in({{lookup(R"("device-deleted")")}, {"{}"}}, testing::device("linux", device_id));
    ASSERT_TRUE(outcome.result);
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error().kind(), Error::Kind::InvalidPathIdentifier);
    EXPECT_EQ(outcome.result->error().to_string(), "device id is not a valid identifier");
    // The lookup still goes out, as it carries the id in its JSON body. The scripted {} for the
    // reauthorisation stays unused.
    EXPECT_EQ(outcome.sent.size(), 1u);
  }
}

TEST(EstablishSession, EachSignInDrawsItsOwnCounterAndKeyPair) {
  std::vector<std::uint64_t> first_ids;
  std::vector<std::string> user_as;
  for (int i = 0; i < 4; ++i) {
    Outcome outcome = sign_in({{lookup(R"("ok")")}, {std::string(kSrpAnswer)}});
    ASSERT_TRUE(outcome.result && *outcome.result);
    first_ids.push_back((*outcome.result)->next_request_id());
    // With status ok, request 1 is the SRP exchange. Its session id is the same in each run, so
    // bodies can differ only through userA.
    user_as.push_back(text_of(outcome.sent[1].body));
  }
  for (std::uint64_t id : first_ids) {
    EXPECT_GE(id, 1u);
    EXPECT_LE(id, 16777215u);
  }
  std::sort(first_ids.begin(), first_ids.end());
  // std::unique removes only neighbouring duplicates, hence the sort before it. Getting end() back
  // means that no two sign-ins drew the same value.
  EXPECT_EQ(std::unique(first_ids.begin(), first_ids.end()), first_ids.end());
  std::sort(user_as.begin(), user_as.end());
  EXPECT_EQ(std::unique(user_as.begin(), user_as.end()), user_as.end());
}

}  // namespace
}  // namespace zq_service_account_authentication
