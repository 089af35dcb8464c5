/*
 * Exercises the readers of the authentication records through JSON texts, covering object and
 * array forms, absent and repeated fields, and the exact error messages. Most tests walk a table
 * of cases and name the current one with SCOPED_TRACE, so a failure shows which input caused it.
 * The device status is checked twice, once as a field of a record and once through its own strict
 * parser.
 */
#include "service-records/auth.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "foundation/json/read.h"

namespace zq_q4_types::auth {
namespace {

// Reads the text as one whole document, so anything after the record fails too, as the "{} {}"
// case below expects.
std::expected<AuthResponse, zq_json::Error> read_auth(const std::string& json) {
  return zq_json::from_text(json, AuthResponse::deserialize);
}

// Fills every field at once. The e-mail address is given with outer spaces and capitals on
// purpose, to show that it is normalised while it is read.
TEST(AuthResponseTest, ReadsWhatTheServiceSends) {
  auto answer = read_auth(
      R"({"status":"device-not-registered","accountKeyUuid":"ABC123","sessionID":"GEZDGNBV",)"
      R"("userAuth":{"alg":"PBES2g-HS256","iterations":650000,"method":"SRPg-4096","salt":"c2FsdA"},)"
      R"("newEmail":" Robot@Example.COM ","newHost":"example.com"})");
  ASSERT_TRUE(answer.has_value()) << answer.error().to_string().view();
  EXPECT_EQ(answer->status, DeviceStatus::device_not_registered());
  EXPECT_EQ(answer->account_key_uuid, "ABC123");
  ASSERT_TRUE(answer->session_id.has_value());
  EXPECT_EQ(answer->session_id->text(), "GEZDGNBV");
  EXPECT_EQ(answer->user_auth,
            (AuthUserAuthResponse{"PBES2g-HS256", 650000, "SRPg-4096", "c2FsdA"}));
  ASSERT_TRUE(answer->new_email.has_value());
  EXPECT_EQ(answer->new_email->as_str(), "robot@example.com");
  EXPECT_EQ(answer->new_host, "example.com");
}

// Three ways to carry nothing: no keys, an array with one null for each of the six fields, and an
// object whose nulls count as absent. The unknown key "extra" holds a nested value, which the
// reader has to skip completely.
TEST(AuthResponseTest, EmptyFormsGiveNoFields) {
  for (const char* json : {"{}", " [null,null,null,null,null,null] ",
                           R"({"status":null,"sessionID":null,"extra":[1,{"a":2}]})"}) {
    SCOPED_TRACE(json);
    auto answer = read_auth(json);
    ASSERT_TRUE(answer.has_value()) << answer.error().to_string().view();
    // Each operand tests whether a field is present, not what it contains, so even an empty string
    // would be noticed here.
    EXPECT_FALSE(answer->status || answer->account_key_uuid || answer->session_id ||
                 answer->user_auth || answer->new_email || answer->new_host);
  }
}

TEST(AuthResponseTest, Status) {
  struct Case {
    std::string json_value;
    DeviceStatus status;
  };
  const Case cases[] = {
      {R"("ok")", DeviceStatus::ok()},
      {R"("device-not-registered")", DeviceStatus::device_not_registered()},
      {R"("device-deleted")", DeviceStatus::device_deleted()},
      {R"("\u006fk")", DeviceStatus::ok()},
      {R"("OK")", DeviceStatus::unknown("OK")},
      {R"("Ok")", DeviceStatus::unknown("Ok")},
      {R"(" ok")", DeviceStatus::unknown(" ok")},
      {R"("device_deleted")", DeviceStatus::unknown("device_deleted")},
      {R"("")", DeviceStatus::unknown("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json_value);
    // The case supplies its own quotes, so an escape reaches the JSON reader undecoded.
    auto answer = read_auth(R"({"status":)" + c.json_value + "}");
    ASSERT_TRUE(answer.has_value()) << answer.error().to_string().view();
    EXPECT_EQ(answer->status, c.status);
  }
}

// An array must have exactly six elements, so both five and seven fail. A repeated key fails even
// when the two values are equal.
TEST(AuthResponseTest, Errors) {
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {R"({"status":5})", "invalid type: integer `5`, expected a string"},
      {R"({"status":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"status":"ok","status":"ok"})", "duplicate field `status`"},
      {R"({"sessionID":""})", "invalid session ID of 0"},
      {R"({"sessionID":"not base32!"})", "invalid session ID encoding"},
      {R"({"newEmail":"not an address"})", ""},
      {R"({"userAuth":{}})", "missing field `alg`"},
      {R"({"newHost":1})", "invalid type: integer `1`, expected a string"},
      {"[null,null,null,null,null]",
       "invalid length 5, expected struct AuthResponse with 6 elements"},
      {"[null,null,null,null,null,null,null]", ""},
      {"5", "invalid type: integer `5`, expected struct AuthResponse"},
      {"{} {}", "trailing characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto answer = read_auth(c.json);
    ASSERT_FALSE(answer.has_value());
    // An empty message in the table means that the case must fail but its wording is left open.
    if (!c.message.empty()) {
      EXPECT_EQ(answer.error().message(), c.message);
    }
  }
}

// The count is an unsigned 32-bit integer: 4294967295 is the largest accepted value and 4294967296
// the first refused. A whole number written as 100000.0 or 1e5 is refused as well, because the
// notation counts and not the value.
TEST(AuthUserAuthResponseTest, Iterations) {
  struct Case {
    std::string value;
    std::optional<std::uint32_t> iterations;  // nothing: fails
  };
  const Case cases[] = {
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"-1", std::nullopt},
      {"100000.0", std::nullopt},
      {"1e5", std::nullopt},
      {R"("100000")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The value is inserted without quotes, so each case picks its own JSON type; the other fields
    // are valid, which leaves the iterations as the only cause of a failure.
    auto record =
        zq_json::from_text(R"({"alg":"a","iterations":)" + c.value + R"(,"method":"m","salt":"s"})",
                           AuthUserAuthResponse::deserialize);
    if (c.iterations) {
      ASSERT_TRUE(record.has_value()) << record.error().to_string().view();
      EXPECT_EQ(record->iterations, *c.iterations);
    } else {
      EXPECT_FALSE(record.has_value());
    }
  }
}

// The array form takes the fields in the order alg, iterations, method, salt. A wrong type is
// reported as soon as it is met: {"iterations":"7"} complains about the string and not about the
// missing alg.
TEST(AuthUserAuthResponseTest, FormsAndErrors) {
  auto array = zq_json::from_text(R"(["a",7,"m","s"])", AuthUserAuthResponse::deserialize);
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(*array, (AuthUserAuthResponse{"a", 7, "m", "s"}));

  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {"{}", "missing field `alg`"},
      {R"({"alg":"a","iterations":7,"method":"m"})", "missing field `salt`"},
      {R"(["a",7,"m"])", "invalid length 3, expected struct AuthUserAuthResponse with 4 elements"},
      {R"({"alg":"a","alg":"a"})", "duplicate field `alg`"},
      {R"("x")", R"(invalid type: string "x", expected struct AuthUserAuthResponse)"},
      {R"({"iterations":"7"})", R"(invalid type: string "7", expected u32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto record = zq_json::from_text(c.json, AuthUserAuthResponse::deserialize);
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().message(), c.message);
  }
}

// Every unequal record differs from the base in one field only, by one iteration, by letter case
// or by a trailing space, so a comparison that skips or normalises that field is caught.
TEST(AuthUserAuthResponseTest, EqualityIsExact) {
  const AuthUserAuthResponse base{"alg", 100, "method", "salt"};
  EXPECT_EQ(base, (AuthUserAuthResponse{"alg", 100, "method", "salt"}));
  EXPECT_NE(base, (AuthUserAuthResponse{"alg", 101, "method", "salt"}));
  EXPECT_NE(base, (AuthUserAuthResponse{"alg", 100, "method", "SALT"}));
  EXPECT_NE(base, (AuthUserAuthResponse{"Alg", 100, "method", "salt"}));
  EXPECT_NE(base, (AuthUserAuthResponse{"alg", 100, "method ", "salt"}));
}

TEST(PostAuthResponseTest, Table) {
  struct Case {
    std::string json;
    std::optional<std::string> user_b;
    std::string message;
  };
  const Case cases[] = {
      {R"({"userB":"0aF3","other":null})", "0aF3", ""},
      {R"(["0aF3"])", "0aF3", ""},
      {"{}", std::nullopt, "missing field `userB`"},
      {"[]", std::nullopt, "invalid length 0, expected struct PostAuthResponse with 1 element"},
      {R"({"userB":null})", std::nullopt, "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto record = zq_json::from_text(c.json, PostAuthResponse::deserialize);
    // A case without user_b is one that must fail, and then its message is compared instead.
    if (c.user_b) {
      ASSERT_TRUE(record.has_value()) << record.error().to_string().view();
      EXPECT_EQ(record->user_b, *c.user_b);
    } else {
      ASSERT_FALSE(record.has_value());
      EXPECT_EQ(record.error().message(), c.message);
    }
  }
}

// Unlike the reader of the status field, from_str has no unknown result: "OK" is an error that
// lists the accepted names.
TEST(DeviceStatusTest, FromStrIsExact) {
  EXPECT_EQ(DeviceStatus::from_str("ok"), DeviceStatus::ok());
  EXPECT_EQ(DeviceStatus::from_str("device-not-registered"), DeviceStatus::device_not_registered());
  EXPECT_EQ(DeviceStatus::from_str("device-deleted"), DeviceStatus::device_deleted());
  auto unknown = DeviceStatus::from_str("OK");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(),
            "unknown variant `OK`, expected one of `ok`, `device-not-registered`, "
            "`device-deleted`");
}

}  // namespace
}  // namespace zq_q4_types::auth
