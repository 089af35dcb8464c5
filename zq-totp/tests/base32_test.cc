#include "zq-totp/base32.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace zq_totp::base32 {
namespace {

std::string as_text(const zq_opaque_types::SecretBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base32DecodeTest, DecodesOrRejects) {
  struct Case {
    std::string_view input;
    std::variant<std::string_view, Error> expected;  // decoded bytes as text, or the error
  };
  const Case cases[] = {
      // RFC 4648 section 10 test vectors.
      {"", ""},
      {"MY======", "f"},
      {"MZXQ====", "fo"},
      {"MZXW6===", "foo"},
      {"MZXW6YQ=", "foob"},
      {"MZXW6YTB", "fooba"},
      {"MZXW6YTBOI======", "foobar"},
      // Written the way people copy secrets.
      {"mzxw6ytboi", "foobar"},
      {"MZXW 6YTB-OI", "foobar"},
      {"mzxw-6ytb\toi", "foobar"},
      {"MZXW6YTBOI= =", "foobar"},
      {"MZXW6YTBOI=-", "foobar"},
      {" \t\nMZXW6YTBOI\r\n", "foobar"},
      {"\u3000MZXW6YTBOI\u00a0", "foobar"},  // Unicode white space at both ends
      // Leftover bits after the last byte are dropped unchecked.
      {"MZ", "f"},
      {"MZXW6YTBOJ", "foobar"},
      {"M", ""},
      // No symbols at all.
      {" - - ", ""},
      {"====", ""},
      // Characters outside the alphabet.
      {"MZX1", Error::SecretNotBase32},
      {"MZX8", Error::SecretNotBase32},
      {"MZX0", Error::SecretNotBase32},
      {"MZ=XW", Error::SecretNotBase32},
      {"=MZXW", Error::SecretNotBase32},
      {"MZ\nXW", Error::SecretNotBase32},
      {"MZ_XW", Error::SecretNotBase32},
      {"MZX\u00e9", Error::SecretNotBase32},
      {"MZ\u00a0XW", Error::SecretNotBase32},  // white space inside is not a separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    const auto decoded = decode(c.input);
    if (const auto* bytes = std::get_if<std::string_view>(&c.expected)) {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_EQ(as_text(*decoded), *bytes);
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error(), std::get<Error>(c.expected));
    }
  }
}

}  // namespace
}  // namespace zq_totp::base32
