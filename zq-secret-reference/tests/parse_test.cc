/*
 * Pins down the syntax of a secret reference as parse and is_valid_uuid see it. Tables of texts
 * are run through parse and compared with the expected segments or with the expected ParseError,
 * including which error wins when a text has several faults. The error messages are compared word
 * for word, and the identifier form is tested at its length limits and with characters just
 * outside its set.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/zq-log/loggable.h"
#include "zq-secret-reference/secret_reference.h"

namespace zq_secret_reference {
namespace {

struct ValidCase {
  std::string text;
  SecretReference expected;
};

TEST(ParseTest, AcceptsWellFormedReferences) {
  const std::vector<ValidCase> cases = {
      {"zq://vault/item/field", {.vault = "vault", .item = "item", .field = "field"}},
      {"zq://vault/item/section/field",
       {.vault = "vault", .item = "item", .field = "field", .section = "section"}},
      {"zq://My Vault/Web Login/pass word",
       {.vault = "My Vault", .item = "Web Login", .field = "pass word"}},
      {"zq://v-1/i.2/s_3/F4", {.vault = "v-1", .item = "i.2", .field = "F4", .section = "s_3"}},
      {"zq://v/i/totp?attribute=totp",
       {.vault = "v", .item = "i", .field = "totp", .attribute = true}},
      {"zq://v/i/totp?attribute=otp",
       {.vault = "v", .item = "i", .field = "totp", .attribute = true}},
      {"zq://v//f", {.vault = "v", .item = "", .field = "f"}},
      {"zq://v/i/", {.vault = "v", .item = "i", .field = ""}},
      {"zq:////", {.vault = "", .item = "", .field = ""}},
      {"zq://v/i//f", {.vault = "v", .item = "i", .field = "f", .section = ""}},
  };
  for (const ValidCase& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    // Compares the whole struct, so a case that lists no section or attribute also checks that
    // they stay absent and false.
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
}

struct ErrorCase {
  std::string text;
  ParseError expected;
};

TEST(ParseTest, RejectsEachFaultWithItsError) {
  const std::vector<ErrorCase> cases = {
      {"", ParseError::InvalidPrefix},
      {"zq:/", ParseError::InvalidPrefix},
      {"ZQ://v/i/f", ParseError::InvalidPrefix},
      {"op://v/i/f", ParseError::InvalidPrefix},
      {" zq://v/i/f", ParseError::InvalidPrefix},
      {"zq://", ParseError::InvalidFormat},
      {"zq://v/i", ParseError::InvalidFormat},
      {"zq://v/i/s/f/x", ParseError::InvalidFormat},
      {"zq://v/i/f?", ParseError::InvalidFormat},
      {"zq://v/i/f?attribute", ParseError::InvalidFormat},
      {"zq://v/i/f?attribute=totp=totp", ParseError::InvalidFormat},
      {"zq://v/i/f?attribute=totp&x=y", ParseError::InvalidFormat},
      {"zq://v/i/f?Attribute=totp", ParseError::InvalidQueryKey},
      {"zq://v/i/f?=totp", ParseError::InvalidQueryKey},
      {"zq://v/i/f?attribute=TOTP", ParseError::InvalidQueryValue},
      {"zq://v/i/f?attribute=", ParseError::InvalidQueryValue},
      {"zq://v/i/f?attribute=totp?x", ParseError::InvalidCharacter},
      {"zq://v/i/f??", ParseError::InvalidCharacter},
      {"zq://v/i/f!", ParseError::InvalidCharacter},
      {"zq://v/\xC3\xA9t\xC3\xA9/f", ParseError::InvalidCharacter},
      {"zq://v/i%20x/f", ParseError::InvalidCharacter},
      {"zq://v/i!", ParseError::InvalidCharacter},
      {"zq://v!/i/s/f/x", ParseError::InvalidCharacter},
      // The query is examined before the path.
      {"zq://v!/i?Attribute=totp", ParseError::InvalidQueryKey},
      {"zq://v/i?attribute=totp", ParseError::InvalidFormat},
  };
  for (const ErrorCase& c : cases) {
    auto parsed = parse(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.expected) << c.text;
  }
}

TEST(ParseTest, ErrorTexts) {
  const std::vector<std::pair<ParseError, std::string>> cases = {
      {ParseError::InvalidPrefix, "secret reference is not prefixed with \"zq://\""},
      {ParseError::InvalidFormat,
       "secret reference has invalid format - must be "
       "\"zq://<vault>/<item>/[section/]field[?attribute=<attribute-value>]\""},
      {ParseError::InvalidQueryKey, "secret reference has invalid query parameter key"},
      {ParseError::InvalidQueryValue, "secret reference has invalid query parameter value}"},
      {ParseError::InvalidCharacter,
       "invalid character in secret reference: secret references must only contain "
       "alphanumeric, _, . or - characters"},
  };
  // The InvalidFormat text also turns up in the resolve tests, behind the prefix that resolve's
  // own error adds, so a change here must be made there too.
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(zq_log::loggable::loggable_text(error), text);
  }
}

TEST(IsValidUuidTest, AcceptsOnlyTwentySixDigitsAndLowerCaseLetters) {
  EXPECT_TRUE(is_valid_uuid("abcdefghijklmnopqrstuvwxyz"));
  // Ten digits, ten letters and six digits again make 26 characters.
  EXPECT_TRUE(is_valid_uuid("0123456789abcdefghij012345"));
  EXPECT_FALSE(is_valid_uuid("abcdefghijklmnopqrstuvwxy")) << "25 characters";
  EXPECT_FALSE(is_valid_uuid("abcdefghijklmnopqrstuvwxyz0")) << "27 characters";
  EXPECT_FALSE(is_valid_uuid("Abcdefghijklmnopqrstuvwxyz")) << "upper case";
  // This text and the next have the right length and fail on the last character alone. A hyphen
  // and a blank are fine in a segment of a reference but not in an identifier.
  EXPECT_FALSE(is_valid_uuid("abcdefghijklmnopqrstuvwxy-"));
  EXPECT_FALSE(is_valid_uuid("abcdefghijklmnopqrstuvwxy "));
  EXPECT_FALSE(is_valid_uuid(""));
}

}  // namespace
}  // namespace zq_secret_reference
