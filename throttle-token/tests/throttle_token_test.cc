/*
 * Tests token generation at chosen times and the holder that caches a token and renews it. Helpers
 * build a fixed secret, make time points and split a token back into claims and footer. Since
 * signing is deterministic, a token from the holder can be compared whole with one generated for
 * the expected issue time, which shows when the holder renewed.
 */
#include "throttle-token/throttle_token.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/zq-encoding/encoding.h"
#include "throttle-token/throttle_token_holder.h"

namespace zq_throttle_token {
namespace {

// The seed is a valid 32-byte constant, so the decoded value is used without a check. Tests that
// need a bad seed alter the returned secret.
ThrottleSecret test_secret(std::string uuid = "key-1") {
  auto seed = zq_encoding::from_hex<zq_opaque_types::SecretBytes>(
      "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  return ThrottleSecret{std::move(*seed), std::move(uuid)};
}

zq_now::TimePoint at_unix(long long seconds, long long nanoseconds = 0) {
  return zq_now::TimePoint(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds));
}

struct TokenParts {
  std::string claims;
  std::string footer;
};

// Splits a v4.public token into its claims and footer texts.
TokenParts split(const std::string& token) {
  // Expects a footer: a token without a second dot fails the check below.
  EXPECT_EQ(token.rfind("v4.public.", 0), 0u);
  const std::size_t body_start = std::string("v4.public.").size();
  const std::size_t dot = token.find('.', body_start);
  EXPECT_NE(dot, std::string::npos);
  auto body = zq_encoding::from_base64url(token.substr(body_start, dot - body_start));
  auto footer = zq_encoding::from_base64url(token.substr(dot + 1));
  EXPECT_TRUE(body.has_value() && footer.has_value());
  // The body ends in a 64-byte signature, so anything not longer than that has no claims, and the
  // subtraction below relies on this size.
  EXPECT_GT(body->size(), 64u);
  return {std::string(body->begin(), body->end() - 64),
          std::string(footer->begin(), footer->end())};
}

// Each expiry is 3600 seconds after the issue time, with cases that cross midnight, a year's end
// and a leap day.
TEST(GenerateThrottleTokenTest, ClaimsExpireAnHourAfterIssueAcrossBoundaries) {
  struct Case {
    zq_now::TimePoint issued_at;
    const char* claims;
  };
  // The second case is one nanosecond short of the next second and still prints 23:30:00, so
  // fractions are dropped, not rounded.
  const Case cases[] = {
      {at_unix(0), R"({"iat":"1970-01-01T00:00:00Z","exp":"1970-01-01T01:00:00Z"})"},
      {at_unix(1704065400, 999'999'999),
       R"({"iat":"2023-12-31T23:30:00Z","exp":"2024-01-01T00:30:00Z"})"},
      {at_unix(951866000), R"({"iat":"2000-02-29T23:13:20Z","exp":"2000-03-01T00:13:20Z"})"},
      {at_unix(1781999999), R"({"iat":"2026-06-20T23:59:59Z","exp":"2026-06-21T00:59:59Z"})"},
  };
  for (const Case& c : cases) {
    auto token = generate_throttle_token_at(test_secret(), c.issued_at);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(split(*token).claims, c.claims);
  }
}

// The key id lands in a JSON string, so quotes, backslashes and control characters must be
// escaped, while the UTF-8 bytes C3 A9 pass through unchanged. An empty id still gives a kid
// member.
TEST(GenerateThrottleTokenTest, FooterNamesTheKeyEscapedAsJson) {
  struct Case {
    std::string uuid;
    std::string footer;
  };
  const Case cases[] = {
      {"key-1", R"({"kid":"key-1"})"},
      {"", R"({"kid":""})"},
      {"a\"b\\c\n\x01\xc3\xa9", "{\"kid\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"}"},
  };
  for (const Case& c : cases) {
    auto token = generate_throttle_token_at(test_secret(c.uuid), at_unix(1700000000));
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(split(*token).footer, c.footer);
  }
}

TEST(GenerateThrottleTokenTest, UsesTheCurrentTime) {
  // The clock may tick during the call, so the time is read before and after it, and a token for
  // any whole second in between is accepted.
  const auto before = std::chrono::floor<std::chrono::seconds>(zq_now::now());
  auto token = generate_throttle_token(test_secret());
  const auto after = std::chrono::floor<std::chrono::seconds>(zq_now::now());
  ASSERT_TRUE(token.has_value());
  const std::string claims = split(*token).claims;
  bool found = false;
  for (auto t = before; t <= after; t += std::chrono::seconds(1)) {
    auto expected = generate_throttle_token_at(test_secret(), t);
    found = found || split(*expected).claims == claims;
  }
  EXPECT_TRUE(found) << claims;
}

TEST(GenerateThrottleTokenTest, SeedOfWrongSizeIsAnInvalidToken) {
  ThrottleSecret secret = test_secret();
  // Leaves 31 bytes. Signing needs exactly 32, so generation must report an error instead of
  // reading past the seed.
  secret.seed.pop_back();
  auto token = generate_throttle_token_at(secret, at_unix(0));
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error().kind(), Error::Kind::InvalidToken);
}

// The signing error passed in does not show up in the message; an internal error, by contrast,
// keeps its own text.
TEST(ThrottleTokenErrorTest, Messages) {
  EXPECT_EQ(Error::invalid_token(paseto::PasetoError::SigningFailed).message(),
            "service account token's throttle token is invalid. please create a new service "
            "account token");
  EXPECT_EQ(Error::internal("failed to serialize token footer").message(),
            "internal error: failed to serialize token footer");
}

// A clock set by hand. The function handed out shares ownership of the time value, so later calls
// to set are seen by a holder that already has the function, and the value lives as long as either
// of them.
class FakeClock {
 public:
  explicit FakeClock(zq_now::TimePoint start) : now_(std::make_shared<zq_now::TimePoint>(start)) {}
  ThrottleTokenHolder::Clock clock() const {
    return [now = now_] { return *now; };
  }
  void set(zq_now::TimePoint time) { *now_ = time; }

 private:
  std::shared_ptr<zq_now::TimePoint> now_;
};

// Tokens last 3600 seconds and are replaced once 60 or fewer remain. The first one therefore
// serves up to second 3539 and is renewed at 3540.
TEST(ThrottleTokenHolderTest, RenewsAMinuteBeforeExpiry) {
  constexpr long long kStart = 1700000000;
  // Starts half a second into the second; the issue time is still expected to be the whole second.
  FakeClock clock(at_unix(kStart, 500'000'000));
  auto holder = ThrottleTokenHolder::create(test_secret(), clock.clock());
  ASSERT_TRUE(holder.has_value());
  auto first = (*holder)->current();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, *generate_throttle_token_at(test_secret(), at_unix(kStart)));

  struct Step {
    long long seconds_after_start;
    long long issued_at;  // of the token expected then
  };
  // The steps run in order on one holder, so each depends on the token left by the previous one.
  // The token issued at 3540 expires at 7140 and is due for renewal from 7080, hence it is still
  // returned at 7079 but not at 7200.
  const Step steps[] = {
      {1, kStart},           {3539, kStart},
      {3540, kStart + 3540},  // the first token expires within a minute
      {3541, kStart + 3540}, {7079, kStart + 3540},
      {7200, kStart + 7200}, {100000, kStart + 100000},  // long idle: renewed at once
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.seconds_after_start);
    clock.set(at_unix(kStart + step.seconds_after_start));
    auto token = (*holder)->current();
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(*token, *generate_throttle_token_at(test_secret(), at_unix(step.issued_at)));
  }
}

// With an empty seed no token can be signed, and the error must come from create itself, not from
// a later call to current.
TEST(ThrottleTokenHolderTest, UnusableSecretFailsAtCreation) {
  ThrottleSecret secret = test_secret();
  secret.seed.clear();
  auto holder = ThrottleTokenHolder::create(std::move(secret));
  ASSERT_FALSE(holder.has_value());
  EXPECT_EQ(holder.error().kind(), Error::Kind::InvalidToken);
}

}  // namespace
}  // namespace zq_throttle_token
