/*
 * Checks token parsing end to end by building tokens from editable JSON members. valid_members()
 * gives a complete record as pairs of key and raw JSON text, with() changes or drops one member,
 * object_json() joins them and token_for() encodes the result, so a case can differ from a good
 * token in one place. The cases go through the prefix, the base64 text and the JSON record,
 * comparing the public message and, for record errors, the reader's inner one. The last tests call
 * the device-id reader and the error factories directly.
 */
#include "zq-service-account-token-parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-service-account-token-parser/types.h"

namespace zq_service_account_token_parser {
namespace {

// Standard base64 without padding.
std::string base64(std::string_view text) {
  // The encoder gives the URL-safe alphabet, but a token uses the standard one, so the two
  // characters that differ are replaced: '-' becomes '+' and '_' becomes '/'.
  std::string encoded = zq_encoding::base64url<std::string>(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  std::replace(encoded.begin(), encoded.end(), '-', '+');
  std::replace(encoded.begin(), encoded.end(), '_', '/');
  return encoded;
}

const char kMukK[] = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA";  // bytes 1..32
// 64 hexadecimal digits, which decode to the 32 seed bytes that ReadsAWholeToken expects.
const char kSeedHex[] = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char kDeviceId[] = "abcdefghijklmnopqrstuvwxyz";

using Members = std::vector<std::pair<std::string, std::string>>;  // key, JSON value

// The values are raw JSON text, so strings carry their own quotes. The order matters: the array
// form is read by position, and ArrayFormAndThrottleSecretPresence cuts the list at the throttle
// secret, which has to stay last. The address lacks a scheme and the e-mail has blanks and
// capitals, so that normalising shows in the results.
Members valid_members() {
  return {
      {"signInAddress", R"("example.com")"},
      {"email", R"(" Robot@Example.COM ")"},
      {"secretKey", R"("A3-ABCDEF-GHJKLM-NPQRS-TVWXY-Z2345-6789A")"},
      {"srpX", R"("1234abcd")"},
      {"muk", std::string(R"({"kty":"oct","kid":"mp","alg":"A256GCM","k":")") + kMukK +
                  R"(","ext":true,"key_ops":["encrypt","decrypt"]})"},
      {"userAuth",
       R"({"alg":"PBES2g-HS256","iterations":100000,"method":"SRPg-4096","salt":"c2FsdA"})"},
      {"deviceUuid", std::string("\"") + kDeviceId + "\""},
      {"throttleSecret", std::string(R"({"seed":")") + kSeedHex + R"(","uuid":"key-1"})"},
  };
}

// The record with `key` set to `value` (appended when absent), or removed
// when `value` is nothing.
Members with(Members members, const std::string& key, std::optional<std::string> value) {
  // A replaced value keeps its position in the record, and removing a key that is not there
  // changes nothing.
  auto it = std::find_if(members.begin(), members.end(), [&](auto& m) { return m.first == key; });
  if (!value) {
    if (it != members.end()) members.erase(it);
  } else if (it != members.end()) {
    it->second = *value;
  } else {
    members.emplace_back(key, *value);
  }
  return members;
}

std::string object_json(const Members& members) {
  std::string json = "{";
  for (const auto& [key, value] : members) {
    // The text is longer than the opening brace once a member is in it, so the first member gets
    // no comma.
    if (json.size() > 1) json += ",";
    json += "\"" + key + "\":" + value;
  }
  return json + "}";
}

std::string token_for(const std::string& json) { return "zqs_" + base64(json); }

TEST(ParseTest, ReadsAWholeToken) {
  auto credentials = parse(token_for(object_json(valid_members())));
  ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
  // The input was "example.com": reading added the scheme and the final slash. The e-mail below
  // lost its surrounding blanks and its capitals in the same way.
  EXPECT_EQ(credentials->sign_in_address, "https://example.com/");
  EXPECT_EQ(credentials->email.as_str(), "robot@example.com");
  EXPECT_EQ(credentials->secret_key.version(), "A3");
  // The account key id is the second dash-separated part of the key text, after the version "A3".
  EXPECT_EQ(credentials->secret_key.account_key_id().text(), "ABCDEF");
  EXPECT_EQ(credentials->muk.key().kid().to_text(), "mp");
  const auto key_bytes = credentials->muk.key().key_bytes();
  // Stops the test on a wrong size, because the index reads below need all 32 bytes.
  ASSERT_EQ(key_bytes.size(), 32u);
  EXPECT_EQ(key_bytes[0], 1);
  EXPECT_EQ(key_bytes[31], 32);
  EXPECT_EQ(credentials->user_auth, (zq_q4_types::auth::AuthUserAuthResponse{
                                        "PBES2g-HS256", 100000, "SRPg-4096", "c2FsdA"}));
  EXPECT_EQ(credentials->device_uuid.text(), kDeviceId);
  ASSERT_TRUE(credentials->throttle_secret.has_value());
  EXPECT_EQ(credentials->throttle_secret->uuid, "key-1");
  EXPECT_EQ(credentials->throttle_secret->seed.size(), 32u);
}

TEST(ParseTest, ArrayFormAndThrottleSecretPresence) {
  std::string values;
  // Joins the values without their keys, in record order, which is all that the array form
  // carries.
  for (const auto& [key, value] : valid_members()) values += (values.empty() ? "" : ",") + value;
  auto array_form = parse(token_for("[" + values + "]"));
  ASSERT_TRUE(array_form.has_value()) << array_form.error().message();
  EXPECT_TRUE(array_form->throttle_secret.has_value());

  // A removed key and an explicit null must both leave the throttle secret empty.
  for (std::optional<std::string> throttle :
       {std::optional<std::string>(), std::optional<std::string>("null")}) {
    auto credentials =
        parse(token_for(object_json(with(valid_members(), "throttleSecret", throttle))));
    ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
    EXPECT_FALSE(credentials->throttle_secret.has_value());
  }

  // Cuts at the comma before the throttle secret's object, which leaves the first seven values.
  const std::string seven = values.substr(0, values.rfind(",{\"seed\""));
  auto short_array = parse(token_for("[" + seven + "]"));
  ASSERT_FALSE(short_array.has_value());
  EXPECT_EQ(short_array.error().json_error()->message(),
            "invalid length 7, expected struct ServiceAccountCredentials with 8 elements");
  // In an array the optional last value may be null but not left out: seven values fail on length,
  // while seven and a null are read.
  auto null_last = parse(token_for("[" + seven + ",null]"));
  ASSERT_TRUE(null_last.has_value()) << null_last.error().message();
}

TEST(ParseTest, PrefixErrors) {
  const std::string payload = base64(object_json(valid_members()));
  // Two tokens are shorter than the prefix; the others carry a good payload behind a prefix that
  // is wrong in case, has a blank before it or has its underscore moved. The prefix is therefore
  // the one thing that can fail them.
  for (const std::string& token : {std::string("zqs"), std::string(""), "ZQS_" + payload,
                                   "Zqs_" + payload, " zqs_" + payload, "zq_s" + payload}) {
    // Eight characters are enough to tell the cases apart without printing the whole token.
    SCOPED_TRACE(token.substr(0, 8));
    auto credentials = parse(token);
    ASSERT_FALSE(credentials.has_value());
    EXPECT_EQ(credentials.error().kind(), Error::Kind::InvalidFormat);
    EXPECT_EQ(credentials.error().message(),
              "service account token had invalid format, please create another token: prefix "
              "'zqs_' was expected but not found");
  }
}

TEST(ParseTest, Base64Errors) {
  const std::string payload = base64(object_json(valid_members()));
  // A payload that needs padding: a record followed by blanks.
  std::string padded_json = object_json(valid_members());
  while (base64(padded_json).size() % 4 == 0) padded_json += " ";
  // Unpadded base64 has a length divisible by 4 only when the byte count is divisible by 3, so the
  // loop above adds at most one blank. JSON allows blanks after the record, and the check below
  // confirms that this payload is good before padding is added to it.
  const std::string payload_with_padding = base64(padded_json);
  ASSERT_TRUE(parse("zqs_" + payload_with_padding).has_value());
  struct Case {
    const char* name;
    std::string payload;
  };
  // In the padding case a length of 4n+2 gets two '=' and one of 4n+3 gets one, which is correct
  // padding and still refused. Five characters leave 6 bits after the first four, too few for a
  // byte. "AB" carries 12 bits for one byte, and the 4 bits left over are 0001, not zero.
  const Case cases[] = {
      {"padding", payload_with_padding + std::string(4 - payload_with_padding.size() % 4, '=')},
      {"trailing newline", payload + "\n"},
      {"blank inside", payload.substr(0, 8) + " " + payload.substr(8)},
      {"url-safe minus", '-' + payload.substr(1)},
      {"url-safe underscore", '_' + payload.substr(1)},
      {"length 4n+1", "AAAAA"},
      {"non-zero unused bits", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto credentials = parse("zqs_" + c.payload);
    ASSERT_FALSE(credentials.has_value());
    // The kind shows that the text was refused at decoding, before any JSON was read.
    EXPECT_EQ(credentials.error().kind(), Error::Kind::Base64Decoding);
    EXPECT_EQ(credentials.error().message(),
              "service account token base64 decoding failed, please create another token");
  }
}

TEST(ParseTest, RecordErrors) {
  const Members valid = valid_members();
  struct Case {
    const char* name;
    std::string json;
    std::string json_error;  // the reader's message inside Deserialization
  };
  const Case cases[] = {
      {"empty payload", "", "EOF while parsing a value"},
      {"trailing characters", object_json(valid) + "x", "trailing characters"},
      {"missing key", object_json(with(valid, "email", std::nullopt)), "missing field `email`"},
      {"duplicate key", "{\"email\":\"a@example.com\"," + object_json(valid).substr(1),
       "duplicate field `email`"},
      {"escaped sign-in address",
       object_json(with(valid, "signInAddress", R"("\u0065xample.com")")),
       R"(invalid type: string "example.com", expected a borrowed string)"},
      {"bad sign-in address", object_json(with(valid, "signInAddress", R"("http://[")")),
       "invalid sign-in address"},
      {"bad e-mail", object_json(with(valid, "email", R"("no at sign")")), ""},
      {"srpX not hexadecimal", object_json(with(valid, "srpX", R"("xyz")")), "SrpBadDecoding"},
      {"srpX zero", object_json(with(valid, "srpX", R"("0")")), "SrpBadX"},
      {"srpX escaped", object_json(with(valid, "srpX", R"("\u0031")")),
       R"(invalid type: string "1", expected a borrowed string)"},
      {"secret key obfus only", object_json(with(valid, "secretKey", R"("obfus")")),
       "secret key was the wrong length"},
      {"secret key bad mask hex", object_json(with(valid, "secretKey", R"("zzobfus")")),
       "secret key was not encoded correctly"},
      {"device id number", object_json(with(valid, "deviceUuid", "5")),
       "service account token is invalid: service account token did not contain device uuid"},
      {"device id escaped",
       object_json(with(valid, "deviceUuid", R"("\u0061bcdefghijklmnopqrstuvwxyz")")),
       "service account token is invalid: service account token did not contain device uuid"},
      {"throttle seed odd",
       object_json(with(valid, "throttleSecret", R"({"seed":"abc","uuid":"k"})")),
       "error decoding throttle secret seed"},
      {"throttle seed short",
       object_json(with(valid, "throttleSecret", R"({"seed":"abcd","uuid":"k"})")),
       "error throttle secret seed length invalid"},
      {"throttle seed number",
       object_json(with(valid, "throttleSecret", R"({"seed":5,"uuid":"k"})")),
       "invalid type: integer `5`, expected a borrowed string"},
      {"user auth missing salt",
       object_json(with(valid, "userAuth", R"({"alg":"a","iterations":1,"method":"m"})")),
       "missing field `salt`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto credentials = parse(token_for(c.json));
    ASSERT_FALSE(credentials.has_value());
    EXPECT_EQ(credentials.error().kind(), Error::Kind::Deserialization);
    // The public message is the same whatever the cause; the cases are told apart through
    // json_error().
    EXPECT_EQ(credentials.error().message(),
              "service account deserialization failed, please create another token");
    // An empty expectation leaves the inner text unchecked, as for the bad e-mail; the kind and
    // the public message are still compared.
    if (!c.json_error.empty()) {
      EXPECT_EQ(credentials.error().json_error()->message(), c.json_error);
    }
  }
}

TEST(ParseTest, SignInAddressKeepsTheNormalisedUrl) {
  struct Case {
    std::string input;
    std::string address;
  };
  // A scheme is added where there is none and kept where there is one, so "http" is not raised to
  // "https". Scheme and host become lower case, a port and a path are kept, and blanks around the
  // address are dropped.
  const Case cases[] = {
      {"example.com", "https://example.com/"},
      {"http://example.com", "http://example.com/"},
      {"example.com:8443", "https://example.com:8443/"},
      {"HTTPS://Example.COM/base/", "https://example.com/base/"},
      {"  example.com  ", "https://example.com/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto credentials = parse(
        token_for(object_json(with(valid_members(), "signInAddress", "\"" + c.input + "\""))));
    ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
    EXPECT_EQ(credentials->sign_in_address, c.address);
  }
}

TEST(ParseTest, IgnoresUnknownKeys) {
  // Unknown keys are tried at both levels: one in the record with a nested value, which has to be
  // skipped whole, and one inside the throttle secret.
  Members members = with(valid_members(), "extra", R"([1,{"a":null}])");
  members = with(members, "throttleSecret",
                 std::string(R"({"seed":")") + kSeedHex + R"(","uuid":"key-1","other":true})");
  auto credentials = parse(token_for(object_json(members)));
  ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
}

TEST(ParseTest, MaskedSecretKeyIsUnmasked) {
  // The key of valid_members() masked with the protocol's mask (computed
  // independently).
  const std::string masked =
      "\"24704316080b0b1c7078017a0f20023c4903650036176a66220f1318786c475064641d747c7a5070obfus\"";
  // The range stops six characters before the end, which are the five letters of "obfus" and the
  // closing quote, so the suffix stays in lower case and just the hexadecimal digits change. Both
  // spellings must unmask to the same key.
  for (const std::string& value : {masked, [&] {
                                     std::string upper = masked;
                                     std::transform(upper.begin(), upper.end() - 6, upper.begin(),
                                                    ::toupper);
                                     return upper;
                                   }()}) {
    auto credentials = parse(token_for(object_json(with(valid_members(), "secretKey", value))));
    ASSERT_TRUE(credentials.has_value()) << credentials.error().message();
    EXPECT_EQ(credentials->secret_key.account_key_id().text(), "ABCDEF");
  }
}

TEST(ParseTest, MukForms) {
  struct Case {
    const char* name;
    std::string muk;
    std::string json_error;  // empty: reads as the key of valid_members()
  };
  const std::string k = kMukK;
  // The key material can come as a full JWK or as a short form of "k" and "derivation". A
  // derivation that has no "alg", or is not an object, still counts as the short form and fails
  // later, when the JWK is rebuilt; an unknown "alg" fails one step after that. With no
  // derivation, or with "k" given twice, neither form matches and the general message results.
  const Case cases[] = {
      {"short form", R"({"k":")" + k + R"(","derivation":{"alg":"A256GCM","salt":"x"},"other":1})",
       ""},
      {"short form as array", R"([")" + k + R"(",{"alg":"A256GCM"}])", ""},
      {"short jwk", R"({"k":")" + k + R"(","kid":"mp","alg":"A256GCM"})", ""},
      {"derivation without alg", R"({"k":")" + k + R"(","derivation":{"salt":"x"}})",
       "no alg field was found in derivation"},
      {"derivation not an object", R"({"k":")" + k + R"(","derivation":"A256GCM"})",
       "no alg field was found in derivation"},
      {"derivation with unknown alg", R"({"k":")" + k + R"(","derivation":{"alg":"XYZ"}})",
       "failed to deserialize to JWK"},
      {"short form without derivation", R"({"k":")" + k + R"("})",
       "data did not match any variant of untagged enum SupportedMukSerializations"},
      {"number", "5", "data did not match any variant of untagged enum SupportedMukSerializations"},
      {"short form key twice",
       R"({"k":")" + k + R"(","k":")" + k + R"(","derivation":{"alg":"A256GCM"}})",
       "data did not match any variant of untagged enum SupportedMukSerializations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto credentials = parse(token_for(object_json(with(valid_members(), "muk", c.muk))));
    // The forms that are accepted must all give the key of valid_members(), with the id "mp" even
    // where the input names none.
    if (c.json_error.empty()) {
      ASSERT_TRUE(credentials.has_value()) << credentials.error().json_error()->message();
      EXPECT_EQ(credentials->muk.key().kid().to_text(), "mp");
      const auto key_bytes = credentials->muk.key().key_bytes();
      ASSERT_EQ(key_bytes.size(), 32u);
      EXPECT_EQ(key_bytes[0], 1);
      EXPECT_EQ(key_bytes[31], 32);
    } else {
      ASSERT_FALSE(credentials.has_value());
      EXPECT_EQ(credentials.error().json_error()->message(), c.json_error);
    }
  }
}

TEST(ParseTest, DeviceIdIsTakenVerbatim) {
  // The empty text and one with a hyphen must come through unchanged, just like the 26 letters;
  // parsing does not judge the form of the id.
  for (const char* device_id : {"", "abcdefghijklmnopqrstuvwxyz", "device-2"}) {
    SCOPED_TRACE(device_id);
    auto credentials = parse(token_for(
        object_json(with(valid_members(), "deviceUuid", std::string("\"") + device_id + "\""))));
    ASSERT_TRUE(credentials.has_value());
    EXPECT_EQ(credentials->device_uuid.text(), device_id);
  }
}

TEST(DeserializeDeviceUuidTest, TakesAnyVerbatimText) {
  for (const char* json : {R"("")", R"("Any Text/..")"}) {
    auto id = zq_json::from_text(json, types::deserialize_device_uuid);
    ASSERT_TRUE(id.has_value());
    // The quotes are put back so that the text can be compared with the JSON it was read from,
    // slash and dots included.
    EXPECT_EQ("\"" + id->text() + "\"", json);
  }
}

TEST(ErrorTest, Messages) {
  EXPECT_EQ(Error::invalid_format("x").message(),
            "service account token had invalid format, please create another token: x");
  EXPECT_EQ(Error::base64_decoding({zq_encoding::DecodeErrorKind::InvalidLength, 0}).message(),
            "service account token base64 decoding failed, please create another token");
  // The inner error's text, "inner", must not show up in the message.
  EXPECT_EQ(Error::deserialization(zq_json::Error::custom("inner")).message(),
            "service account deserialization failed, please create another token");
}

}  // namespace
}  // namespace zq_service_account_token_parser
