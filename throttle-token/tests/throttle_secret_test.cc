/*
 * Checks how the throttle secret is read from JSON, first the seed alone and then the whole
 * record. The tables pair a JSON text with either no error or the exact message expected, so a
 * change of wording in the reader fails here too. A separate test covers escapes in the key id.
 */
#include "throttle-token/throttle_secret.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/read.h"

namespace zq_throttle_token {
namespace {

// 64 hexadecimal digits, that is 32 bytes. The tests cut or extend this text to make the invalid
// seeds.
const std::string kSeedHex = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";

// `body` between double quotes: a JSON string text when `body` needs no escapes.
std::string json_string(std::string_view body) {
  // Nothing is escaped here, which lets a case pass a ready-made escape sequence through to the
  // reader.
  std::string text = "\"";
  text += body;
  text += '"';
  return text;
}

// The decoding error and the length error are kept apart: 63 digits are an odd count and cannot be
// decoded, while 62 digits decode to 31 bytes and fail on the size.
TEST(DeserializeThrottleSecretSeedTest, Table) {
  struct Case {
    std::string json;
    std::optional<std::string> error;  // nothing: reads as 32 bytes
  };
  const Case cases[] = {
      {json_string(kSeedHex), std::nullopt},
      {"\"9D61B19DEFFD5A60BA844AF492EC2CC44449C5697B326919703BAC031CAE7F60\"", std::nullopt},
      {json_string(kSeedHex.substr(0, 63)), "error decoding throttle secret seed"},
      {json_string(kSeedHex.substr(0, 62)), "error throttle secret seed length invalid"},
      {json_string(kSeedHex + "00"), "error throttle secret seed length invalid"},
      {"\"\"", "error throttle secret seed length invalid"},
      {json_string(kSeedHex.substr(0, 63) + "g"), "error decoding throttle secret seed"},
      {json_string(' ' + kSeedHex.substr(0, 63)), "error decoding throttle secret seed"},
      {"5", "invalid type: integer `5`, expected a borrowed string"},
      {json_string("\\u0039" + kSeedHex.substr(1)),
       "invalid type: string \"" + kSeedHex + "\", expected a borrowed string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto seed = zq_json::from_text(c.json, deserialize_throttle_secret_seed);
    if (!c.error) {
      ASSERT_TRUE(seed.has_value()) << seed.error().to_string().view();
      ASSERT_EQ(seed->size(), kThrottleSeedSize);
      // First and last byte of the seed, the same for the lower-case and the upper-case spelling.
      EXPECT_EQ((*seed)[0], 0x9d);
      EXPECT_EQ((*seed)[31], 0x60);
    } else {
      ASSERT_FALSE(seed.has_value());
      EXPECT_EQ(seed.error().message(), *c.error);
    }
  }
}

// Accepts the object form with its keys in either order and with an unknown key, and the array
// form with the seed first. A missing or repeated key, a short array, a null id and a value of
// another type each have their own message.
TEST(ReadThrottleSecretTest, Table) {
  const std::string seed = json_string(kSeedHex);
  struct Case {
    std::string json;
    std::optional<std::string> error;  // nothing: reads with uuid "key-1"
  };
  // The repeated uuid carries the same value both times and is still an error.
  const Case cases[] = {
      {"{\"seed\":" + seed + ",\"uuid\":\"key-1\"}", std::nullopt},
      {"{\"uuid\":\"key-1\",\"other\":[1,{}],\"seed\":" + seed + "}", std::nullopt},
      {"[" + seed + ",\"key-1\"]", std::nullopt},
      {"{\"seed\":" + seed + "}", "missing field `uuid`"},
      {"{\"uuid\":\"key-1\"}", "missing field `seed`"},
      {"{\"seed\":" + seed + ",\"uuid\":\"key-1\",\"uuid\":\"key-1\"}", "duplicate field `uuid`"},
      {"[" + seed + "]", "invalid length 1, expected struct ThrottleSecret with 2 elements"},
      {"{\"seed\":" + seed + ",\"uuid\":null}", "invalid type: null, expected a string"},
      {"\"x\"", "invalid type: string \"x\", expected struct ThrottleSecret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto secret = zq_json::from_text(c.json, read_throttle_secret);
    if (!c.error) {
      ASSERT_TRUE(secret.has_value()) << secret.error().to_string().view();
      EXPECT_EQ(secret->uuid, "key-1");
      EXPECT_EQ(secret->seed.size(), kThrottleSeedSize);
    } else {
      ASSERT_FALSE(secret.has_value());
      EXPECT_EQ(secret.error().message(), *c.error);
    }
  }
}

TEST(ReadThrottleSecretTest, KeyIdKeepsEscapedCharacters) {
  auto secret = zq_json::from_text("{\"seed\":\"" + kSeedHex + "\",\"uuid\":\"a\\\"b\\u00e9\"}",
                                   read_throttle_secret);
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(secret->uuid, "a\"b\xc3\xa9");
}

}  // namespace
}  // namespace zq_throttle_token
