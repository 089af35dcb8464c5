/*
 * Checks the session key: which session ids are read from JSON, how requests are authenticated,
 * and how response bodies are sealed and opened. The helpers build each key from the same 32
 * bytes, so two sessions differ only by id. The session id serves as the key id of the AES key; it
 * enters the request MAC and must match the kid of a body before that opens. Several tests compare
 * error text, because the id must not appear there.
 */
#include "zq-crypto/session_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/json/read.h"

namespace zq_crypto::session_key {
namespace {

// Byte i is i. Lengths other than 32 serve to provoke a refusal.
zq_opaque_types::SecretBytes key_bytes(std::size_t length = 32) {
  zq_opaque_types::SecretBytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The key bytes don't depend on session_id. A difference between two of these keys therefore comes
// from the id alone.
SessionKey make_key(std::string_view session_id = "JXGLC7PBBVG4FN7D2YAJYZ6ZKE") {
  return SessionKey::create(SessionId(session_id), key_bytes()).value();
}

std::string url_mac(const SessionKey& key, std::string_view method, std::string_view url,
                    std::uint64_t id) {
  // value() throws on a URL that doesn't parse, so a bad literal can't yield a MAC.
  return key.request_mac(method, zq_url::Url::parse(url).value(), id);
}

TEST(SessionIdJson, Checks) {
  struct Case {
    std::string json;
    std::string outcome;  // the id kept, or the error message
  };
  // An accepted id keeps its case as sent. NUL characters don't count towards the length, so two
  // of them are reported as 0, like the empty string.
  const std::vector<Case> cases = {
      {R"("AAAAAAAA")", "AAAAAAAA"},
      {R"("jxglc7pbbvg4fn7d2yajyz6zke")", "jxglc7pbbvg4fn7d2yajyz6zke"},
      {R"("A")", "invalid session ID encoding"},
      {R"("AB")", "invalid session ID encoding"},
      {R"("")", "invalid session ID of 0"},
      {R"("\u0000\u0000")", "invalid session ID of 0"},
      {"7", "invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    auto id = zq_json::from_text(c.json, SessionId::deserialize);
    EXPECT_EQ(id ? std::string(id->text()) : id.error().message(), c.outcome) << c.json;
  }
}

TEST(SessionKey, CreateRefusesWrongKeyLength) {
  // 16 bytes are refused, since the AES-256 key needs 32.
  auto key = SessionKey::create(SessionId("AAAA"), key_bytes(16));
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().log_text().view(), "SymmetricKeyConstructionParam");
  // The session id text becomes the key id; "mp" turns into the special Mp id, where other text is
  // kept as it is.
  EXPECT_EQ(make_key("mp").aes_key().kid(), keys::KeyId::mp());
  EXPECT_EQ(make_key("ABC").aes_key().kid(), keys::KeyId::from_cow("ABC"));
}

TEST(SessionKey, RequestMacShape) {
  const SessionKey key = make_key();
  const std::string mac = url_mac(key, "GET", "https://example.com/api/v1/vault", 0);
  ASSERT_TRUE(mac.starts_with("v1|0|"));
  // "v1|0|" is five characters long, so the tag starts at index 5.
  const std::string tag = mac.substr(5);
  // 16 characters of base64url carry 12 bytes, so the 32 bytes of a full SHA-256 tag wouldn't fit.
  // The next check rules out the standard base64 alphabet and padding.
  EXPECT_EQ(tag.size(), 16u);
  EXPECT_EQ(tag.find_first_of("+/="), std::string::npos);
  // The port is not part of the message; the host's case is not either.
  EXPECT_EQ(url_mac(key, "GET", "https://example.com:8443/api/v1/vault", 0), mac);
  EXPECT_EQ(url_mac(key, "GET", "https://EXAMPLE.com/api/v1/vault", 0), mac);
  // An empty query and no query give the same message.
  EXPECT_EQ(url_mac(key, "GET", "https://example.com/api/v1/vault?", 0), mac);
  // Method, path, query, id and session each change the value.
  EXPECT_NE(url_mac(key, "POST", "https://example.com/api/v1/vault", 0), mac);
  EXPECT_NE(url_mac(key, "GET", "https://example.com/api/v1/vaults", 0), mac);
  EXPECT_NE(url_mac(key, "GET", "https://example.com/api/v1/vault?a=1", 0), mac);
  // The request id also stands in the prefix, so only the tags are compared; otherwise the check
  // would pass even if the id never entered the MAC. Id 1 is one digit too, which keeps the offset
  // at 5.
  EXPECT_NE(url_mac(key, "GET", "https://example.com/api/v1/vault", 1).substr(5), tag);
  EXPECT_NE(url_mac(make_key("AAAA"), "GET", "https://example.com/api/v1/vault", 0), mac);
  // The largest 64-bit value, 2^64 - 1, must be printed unsigned and in full.
  EXPECT_TRUE(url_mac(key, "GET", "https://example.com/", 18446744073709551615u)
                  .starts_with("v1|18446744073709551615|"));
}

TEST(SessionKey, ClientHash) {
  const ClientHash hash = compute_client_hash("JXGLC7PBBVG4FN7D2YAJYZ6ZKE", "ABCDEF");
  // 32 bytes are 256 bits, which take 43 base64url characters without padding.
  EXPECT_EQ(hash.client_verify_hash.size(), 43u);
  // The hash covers the 26 characters of the id as text, not bytes decoded from it.
  EXPECT_EQ(hash.session_id_hash,
            digest::sha256(std::vector<std::uint8_t>{'J', 'X', 'G', 'L', 'C', '7', 'P', 'B', 'B',
                                                     'V', 'G', '4', 'F', 'N', '7', 'D', '2', 'Y',
                                                     'A', 'J', 'Y', 'Z', '6', 'Z', 'K', 'E'}));
}

// Opens the body through both overloads and returns one outcome string. The key is rebuilt with
// the default session id each time, so a body must be sealed under that id to open.
std::string decrypt_outcome(std::string_view body) {
  auto opened = make_key().decrypt_jwe_b_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
  // A body handed over is opened within its own buffer, with the same outcome.
  auto within =
      make_key().decrypt_jwe_b_bytes(zq_opaque_types::SecretBytes(body.begin(), body.end()));
  EXPECT_EQ(within.has_value(), opened.has_value()) << body;
  if (opened && within) {
    // Copies both results into vectors, so the comparison doesn't depend on the container each
    // overload returns.
    EXPECT_EQ(std::vector<std::uint8_t>(within->begin(), within->end()),
              std::vector<std::uint8_t>(opened->begin(), opened->end()));
  } else if (!opened && !within) {
    EXPECT_EQ(within.error().log_text().view(), opened.error().log_text().view());
  }
  return opened ? "ok" : std::string(opened.error().log_text().view());
}

TEST(SessionKey, BodiesRoundTrip) {
  const SessionKey key = make_key();
  const std::string body = R"({"hello":"service"})";
  const std::string sealed =
      key.encrypt(std::vector<std::uint8_t>(body.begin(), body.end())).value().to_json().value();
  auto opened = key.decrypt_jwe_b_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), body);
  EXPECT_EQ(decrypt_outcome(sealed), "ok");
  // Another session's key refuses it, without naming its session id.
  auto other = make_key("AAAA").decrypt_jwe_b_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(sealed.data()), sealed.size()));
  ASSERT_FALSE(other);
  // Both sessions have the same key bytes, so the tag would verify; the refusal comes from the key
  // id comparison.
  EXPECT_EQ(other.error().log_text().view(), "SymmetricKeyBadFields(Uuid(<redacted session id>))");
}

TEST(SessionKey, NoErrorTextNamesTheSessionId) {
  const std::string session_id = "JXGLC7PBBVG4FN7D2YAJYZ6ZKE";
  const SessionKey key = make_key(session_id);
  // Each answer breaks one field and must give the same error kind. The second and third carry the
  // right session id, so an error that quoted the blob's kid would expose it.
  const std::vector<std::string> answers = {
      // Sealed under another key id, with another content type, without iv.
      R"({"kid":"KS","enc":"A256GCM","cty":"q4+jwk+json","iv":"AAAAAAAAAAAAAAAA","data":""})",
      R"({"kid":")" + session_id +
          R"(","enc":"A256GCM","cty":"c","iv":"AAAAAAAAAAAAAAAA","data":""})",
      R"({"kid":")" + session_id + R"(","enc":"A256GCM","cty":"q4+jwk+json","data":""})",
  };
  for (const std::string& answer : answers) {
    auto opened = key.decrypt_jwe_b_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
    ASSERT_FALSE(opened) << answer;
    EXPECT_EQ(opened.error().kind(), Error::Kind::SymmetricKeyBadFields) << answer;
    // Searches for the id anywhere in the text, so it is caught whatever wording surrounds it.
    EXPECT_EQ(std::string(opened.error().log_text().view()).find(session_id), std::string::npos)
        << answer;
  }
  // The key itself still holds the full id; only the error text leaves it out.
  EXPECT_EQ(key.aes_key().kid(), keys::KeyId::from_cow(session_id));
}

TEST(SessionKey, AnswerThatIsNotAJweBIsAnEncodingError) {
  ::unsetenv("ZQ_UNREDACT_LOGS");
  // Malformed JSON keeps its message and position, while well-formed JSON with wrong content has
  // its message redacted unless ZQ_UNREDACT_LOGS names json. The variable changes within this
  // test, so its value has to be read anew, and the final unset keeps it from reaching later
  // tests.
  EXPECT_EQ(decrypt_outcome("not json"),
            R"(EncData(BadEncoding(Error("expected ident", line: 1, column: 2))))");
  EXPECT_EQ(decrypt_outcome(R"({"cty":"c"})"), "EncData(BadEncoding(<redacted json data error>))");
  EXPECT_EQ(decrypt_outcome(R"({"cty":"c","kid":"k","enc":"A256GCM"})"), "ok");
  ::setenv("ZQ_UNREDACT_LOGS", "json", 1);
  EXPECT_EQ(decrypt_outcome(R"({"cty":"c"})"),
            R"(EncData(BadEncoding(Error("missing field `kid`", line: 1, column: 11))))");
  ::unsetenv("ZQ_UNREDACT_LOGS");
}

}  // namespace
}  // namespace zq_crypto::session_key
