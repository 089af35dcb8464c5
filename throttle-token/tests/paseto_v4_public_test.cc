/*
 * Checks the pre-authentication encoding and the token signing against fixed expected bytes and
 * texts. Ed25519 signatures are deterministic, so whole tokens can be compared for equality. A
 * last test alters the key to reach the refusal path.
 */
#include "throttle-token/paseto_v4_public.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"

namespace zq_throttle_token::paseto {
namespace {

using namespace std::string_literals;

// Covers an empty list, an empty piece, one piece and two pieces. An empty list is just the count
// 0 in eight bytes, while a single empty piece gives count 1 plus length 0, sixteen bytes, so the
// two stay distinct.
TEST(PreAuthEncodeTest, MatchesPublishedExamples) {
  struct Case {
    std::vector<std::string_view> pieces;
    std::string encoded;
  };
  // The s suffix keeps the embedded zero bytes; a plain character pointer would end the expected
  // text at the first one.
  const Case cases[] = {
      {{}, "\0\0\0\0\0\0\0\0"s},
      {{""}, "\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"s},
      {{"test"}, "\x01\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0test"s},
      {{"", "ab"}, "\x02\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x02\0\0\0\0\0\0\0ab"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pre_auth_encode(c.pieces), c.encoded);
  }
}

// The published PASETO v4.public signing vectors 4-S-1, 4-S-2 and 4-S-3
// (also reproduced with an independent Ed25519 implementation).
TEST(SignV4PublicTest, PublishedVectors) {
  // 64 bytes: the first line is the seed and the second its public key, the layout that the
  // signing function splits.
  const auto secret_key = zq_encoding::from_hex(
      "b4cbfb43df4ce210727d953e4a713307fa19bb7d9f85041438d9e11b942a3774"
      "1eb9dbbbbc047c03fd70604e0071f0987e16b28b757225c11f00415d0e20b1a2");
  // Stops the test here if the hexadecimal text did not decode, since the loop dereferences the
  // result.
  ASSERT_TRUE(secret_key.has_value());
  const std::string message =
      R"({"data":"this is a signed message","exp":"2022-01-01T00:00:00+00:00"})";
  const std::string footer = R"({"kid":"zVhMiPBP9fRf2snEcT7gFTioeA9COcNy9DfgL1W60haN"})";
  struct Case {
    const char* name;
    std::string footer;
    std::string implicit_assertion;
    std::string token;
  };
  // The first case has no footer, so its token ends after the body. The second and third share
  // message and footer and differ only in the implicit assertion: their tokens have the same
  // payload and footer text but different signatures.
  const Case cases[] = {
      {"4-S-1", "", "",
       "v4.public.eyJkYXRhIjoidGhpcyBpcyBhIHNpZ25lZCBtZXNzYWdlIiwiZXhwIjoiMjAyMi0wMS0wMVQwMDowMDow"
       "MCswMDowMCJ9bg_XBBzds8lTZShVlwwKSgeKpLT3yukTw6JUz3W4h_ExsQV-P0V54zemZDcAxFaSeef1QlXEFtkqxT1"
       "ciiQEDA"},
      {"4-S-2", footer, "",
       "v4.public.eyJkYXRhIjoidGhpcyBpcyBhIHNpZ25lZCBtZXNzYWdlIiwiZXhwIjoiMjAyMi0wMS0wMVQwMDowMDow"
       "MCswMDowMCJ9v3Jt8mx_TdM2ceTGoqwrh4yDFn0XsHvvV_D0DtwQxVrJEBMl0F2caAdgnpKlt4p7xBnx1HcO-SPo8FP"
       "p214HDw.eyJraWQiOiJ6VmhNaVBCUDlmUmYyc25FY1Q3Z0ZUaW9lQTlDT2NOeTlEZmdMMVc2MGhhTiJ9"},
      {"4-S-3", footer, R"({"test-vector":"4-S-3"})",
       "v4.public.eyJkYXRhIjoidGhpcyBpcyBhIHNpZ25lZCBtZXNzYWdlIiwiZXhwIjoiMjAyMi0wMS0wMVQwMDowMDow"
       "MCswMDowMCJ9NPWciuD3d0o5eXJXG5pJy-DiVEoyPYWs1YSTwWHNJq6DZD3je5gf-0M4JR9ipdUSJbIovzmBECeaWm"
       "aqcaP0DQ.eyJraWQiOiJ6VmhNaVBCUDlmUmYyc25FY1Q3Z0ZUaW9lQTlDT2NOeTlEZmdMMVc2MGhhTiJ9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The span has a fixed extent of 64, so the decoded key must hold at least that many bytes.
    auto token = sign_v4_public(
        std::span<const std::uint8_t, kSecretKeySize>(secret_key->data(), kSecretKeySize), message,
        c.footer, c.implicit_assertion);
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(*token, c.token);
  }
}

// The key is the one from the vectors with its last byte changed from a2 to a3. The seed is
// intact, so a public key can still be derived from it, and the comparison with the stated half is
// what must fail.
TEST(SignV4PublicTest, RefusesSecretKeyWhosePublicHalfDoesNotMatchItsSeed) {
  auto secret_key = zq_encoding::from_hex(
      "b4cbfb43df4ce210727d953e4a713307fa19bb7d9f85041438d9e11b942a3774"
      "1eb9dbbbbc047c03fd70604e0071f0987e16b28b757225c11f00415d0e20b1a3");
  ASSERT_TRUE(secret_key.has_value());
  auto token = sign_v4_public(
      std::span<const std::uint8_t, kSecretKeySize>(secret_key->data(), kSecretKeySize), "{}", "",
      "");
  ASSERT_FALSE(token.has_value());
  EXPECT_EQ(token.error(), PasetoError::InvalidSecretKey);
  EXPECT_EQ(paseto_error_text(token.error()), "invalid secret key");
}

}  // namespace
}  // namespace zq_throttle_token::paseto
