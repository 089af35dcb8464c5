/*
 * Checks the hex, base32, base64 and base64url codecs against fixed texts, in round trips, and
 * with the container types they can fill. One table holds published vectors; a second sends texts
 * through a small dispatcher, so that accepted texts and refusals, with their kind and position,
 * sit side by side. The other tests cover the last partial group of the encoders, prefixes of
 * growing length, and wiping containers as results. The tests share only helpers and constants, so
 * their order does not matter.
 */
#include "foundation/zq-encoding/encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/opaque/secret_bytes.h"

namespace zq_encoding {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One plain text with its encodings. The padded forms are stored and the unpadded ones derived
// from them, so a new row needs the padding that its length calls for.
struct RfcVector {
  std::string_view plain;
  std::string_view base16;
  std::string_view base32;  // padded, as printed in RFC 4648 section 10
  std::string_view base64;  // padded
};

// RFC 4648, section 10.
constexpr RfcVector kRfcVectors[] = {
    {"", "", "", ""},
    {"f", "66", "MY======", "Zg=="},
    {"fo", "666F", "MZXQ====", "Zm8="},
    {"foo", "666F6F", "MZXW6===", "Zm9v"},
    {"foob", "666F6F62", "MZXW6YQ=", "Zm9vYg=="},
    {"fooba", "666F6F6261", "MZXW6YTB", "Zm9vYmE="},
    {"foobar", "666F6F626172", "MZXW6YTBOI======", "Zm9vYmFy"},
};

// Cuts at the first "=". Without one, find gives npos and substr keeps the whole text, so unpadded
// rows pass through unchanged.
std::string without_padding(std::string_view text) {
  return std::string(text.substr(0, text.find('=')));
}

TEST(EncodingTest, Rfc4648Vectors) {
  for (const RfcVector& v : kRfcVectors) {
    SCOPED_TRACE(v.plain);
    // Without a type named, codecs give wiping bytes and texts.
    const Bytes plain_bytes = bytes_of(v.plain);
    // The codecs called below name no result type, so the expected bytes must be in the wiping
    // container too for the comparisons to fit.
    const zq_opaque_types::SecretBytes plain(plain_bytes.begin(), plain_bytes.end());
    EXPECT_EQ(from_hex(v.base16), plain);
    EXPECT_EQ(base32(plain), without_padding(v.base32));
    EXPECT_EQ(from_base32(v.base32), plain);
    EXPECT_EQ(from_base32(without_padding(v.base32)), plain);
    EXPECT_EQ(from_base64(v.base64), plain);
    EXPECT_EQ(from_base64(without_padding(v.base64)), plain);
    // The RFC texts use no "+" or "/", so they are base64url texts as well.
    EXPECT_EQ(base64url(plain), without_padding(v.base64));
    EXPECT_EQ(from_base64url(v.base64), plain);
  }
}

enum class Codec { Hex, Base32, Base64, Base64Unpadded, Base64Url };

// Names Bytes as the result type for each codec, so that the table can compare with plain Bytes. A
// new Codec value needs its own case: the return after the switch gives a successful, empty
// result, not an error.
std::expected<Bytes, DecodeError> decode(Codec codec, std::string_view text) {
  switch (codec) {
    case Codec::Hex:
      return from_hex<Bytes>(text);
    case Codec::Base32:
      return from_base32<Bytes>(text);
    case Codec::Base64:
      return from_base64<Bytes>(text);
    case Codec::Base64Unpadded:
      return from_base64_unpadded<Bytes>(text);
    case Codec::Base64Url:
      return from_base64url<Bytes>(text);
  }
  return {};
}

struct DecodeCase {
  Codec codec;
  std::string_view text;
  std::optional<Bytes> expected;  // decoded bytes, or nothing on failure
  // The position is an index into the text as given, skipped characters included: in base32
  // "MZXW6YTB-M" the lone symbol after the full group of eight stands at 9, behind the hyphen. For
  // a bad length it is the start of the incomplete group, so hex "abc" gives 2.
  DecodeError error{};            // checked when expected is nothing
};

using K = DecodeErrorKind;

// The trailing bit rows turn on the bits left over after the last whole byte. "AR" is 000000
// 010001: the first eight bits give 1 and 0001 remains, which base64 refuses at index 1 and
// base64url drops. In base32, "MZXW6" ends in 11110 and "MZXW7" in 11111; five symbols carry 25
// bits for three bytes, so only the second leaves a set bit.
TEST(EncodingTest, DecoderRules) {
  const DecodeCase cases[] = {
      // Empty and padding-only texts.
      {Codec::Hex, "", Bytes{}},
      {Codec::Base32, "", Bytes{}},
      {Codec::Base64, "", Bytes{}},
      {Codec::Base64Url, "", Bytes{}},
      {Codec::Base64, "====", Bytes{}},
      {Codec::Base64Url, "=", Bytes{}},
      {Codec::Base32, "==-- 0189", Bytes{}},
      // Hex: case-insensitive and strict.
      {Codec::Hex, "0A", Bytes{10}},
      {Codec::Hex, "0a", Bytes{10}},
      {Codec::Hex, "fF00", Bytes{0xFF, 0x00}},
      {Codec::Hex, "0", std::nullopt, {K::InvalidLength, 0}},
      {Codec::Hex, "abc", std::nullopt, {K::InvalidLength, 2}},
      {Codec::Hex, "0g", std::nullopt, {K::InvalidSymbol, 1}},
      {Codec::Hex, " 0a", std::nullopt, {K::InvalidSymbol, 0}},
      {Codec::Hex, "0a=", std::nullopt, {K::InvalidSymbol, 2}},
      // Base32: lower case, padding, blanks and hyphens are tolerated.
      {Codec::Base32, "mzxw6===", bytes_of("foo")},
      {Codec::Base32, "MZXW6", bytes_of("foo")},
      {Codec::Base32, "MZ-XW 6", bytes_of("foo")},
      {Codec::Base32, "M\xC3\xA9ZXW6", bytes_of("foo")},
      {Codec::Base32, "MZXW7", std::nullopt, {K::TrailingBits, 4}},
      {Codec::Base32, "MZX", std::nullopt, {K::InvalidLength, 0}},
      {Codec::Base32, "MZXW6YTB-M", std::nullopt, {K::InvalidLength, 9}},
      {Codec::Base32, "MZXW6Y", std::nullopt, {K::InvalidLength, 0}},
      // Base64: trailing "=" stripped, nothing else tolerated.
      {Codec::Base64, "AQ==", Bytes{1}},
      {Codec::Base64, "AQ=", Bytes{1}},
      {Codec::Base64, "AQ", Bytes{1}},
      {Codec::Base64, "+/8", Bytes{0xFB, 0xFF}},
      {Codec::Base64, "AR", std::nullopt, {K::TrailingBits, 1}},
      {Codec::Base64, "-_8", std::nullopt, {K::InvalidSymbol, 0}},
      {Codec::Base64, "A", std::nullopt, {K::InvalidLength, 0}},
      {Codec::Base64, "AQ=A", std::nullopt, {K::InvalidSymbol, 2}},
      {Codec::Base64, "AQ A", std::nullopt, {K::InvalidSymbol, 2}},
      {Codec::Base64, "Zm9v\nYmFy", std::nullopt, {K::InvalidSymbol, 4}},
      // Unpadded base64: strict, no "=" at all.
      {Codec::Base64Unpadded, "", Bytes{}},
      {Codec::Base64Unpadded, "Zm9vYmFy", bytes_of("foobar")},
      {Codec::Base64Unpadded, "AQ", Bytes{1}},
      {Codec::Base64Unpadded, "AQ==", std::nullopt, {K::InvalidSymbol, 2}},
      {Codec::Base64Unpadded, "AR", std::nullopt, {K::TrailingBits, 1}},
      {Codec::Base64Unpadded, "Zm9vY", std::nullopt, {K::InvalidLength, 4}},
      {Codec::Base64Unpadded, "Zm9v\n", std::nullopt, {K::InvalidSymbol, 4}},
      {Codec::Base64Unpadded, "-_8", std::nullopt, {K::InvalidSymbol, 0}},
      // Base64url: the one decoder that drops non-zero trailing bits.
      {Codec::Base64Url, "AR", Bytes{1}},
      {Codec::Base64Url, "-_8", Bytes{0xFB, 0xFF}},
      {Codec::Base64Url, "-_9=", Bytes{0xFB, 0xFF}},
      {Codec::Base64Url, "+/8", std::nullopt, {K::InvalidSymbol, 0}},
      {Codec::Base64Url, "AQ/", std::nullopt, {K::InvalidSymbol, 2}},
      {Codec::Base64Url, "A", std::nullopt, {K::InvalidLength, 0}},
      {Codec::Base64Url, "Zm9vY", std::nullopt, {K::InvalidLength, 4}},
      {Codec::Base64Url, "AQ=A", std::nullopt, {K::InvalidSymbol, 2}},
      // Long texts: whole groups first, then the rest; a bad symbol is
      // reported where it stands, also ahead of a bad length.
      {Codec::Base64Url, "Zm9vYmFyZm9v", bytes_of("foobarfoo")},
      {Codec::Base64Url, "Zm9vYmFyZm9!", std::nullopt, {K::InvalidSymbol, 11}},
      {Codec::Base64Url, "Zm9vYm!yZm9v", std::nullopt, {K::InvalidSymbol, 6}},
      {Codec::Base64Url, "Zm9vYm!yZ", std::nullopt, {K::InvalidSymbol, 6}},
      {Codec::Base64, "Zm9vYmFy\nZm9v", std::nullopt, {K::InvalidSymbol, 8}},
      {Codec::Base64, "Zm9vYmFyAR", std::nullopt, {K::TrailingBits, 9}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "codec " << static_cast<int>(c.codec) << " text \"" << c.text << "\"");
    const auto result = decode(c.codec, c.text);
    if (c.expected) {
      // The assertion must come before the dereference, since a failed result holds no bytes. It
      // also ends the test, so rows after a failing one are not run.
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result.has_value());
      // Compares kind and position together; a decoder that refuses the text for another reason,
      // or at another place, fails here.
      EXPECT_EQ(result.error(), c.error);
    }
  }
}

TEST(EncodingTest, EncodersWriteNoPadding) {
  // 0xFB 0xFF is 111110 111111 1111, the last group filled with two zero bits to 111100: values
  // 62, 63 and 60, hence "-", "_" and "8". The first two are the symbols in which base64url
  // differs from base64.
  EXPECT_EQ(base64url(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(base64url(Bytes{0xFB}), "-w");
  // 128 bits fill 25 symbols of five bits and leave three; 111 filled up to 11100 is 28, the
  // symbol "4". That makes 26 symbols, where padding would have brought the text to 32.
  EXPECT_EQ(base32(Bytes(16, 0xFF)), "77777777777777777777777774");
  EXPECT_EQ(base32(Bytes(16, 0x00)).size(), 26u);
}

TEST(EncodingTest, RoundTripsEveryByteValueAtEveryLength) {
  Bytes all;
  // Counting down puts 255 first, so even the shortest prefixes have set bits in their last
  // partial symbol: the single byte 0xFF encodes to "74" in base32 and "_w" in base64url.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(255 - i));
  // The step grows with the length: one by one up to 8, then 10, 12, 14, 16, 19 and so on. Short
  // lengths, where the partial groups differ, are thus covered densely at little cost.
  for (std::size_t n = 0; n <= all.size(); n += 1 + n / 8) {
    const std::span<const std::uint8_t> prefix(all.data(), n);
    const zq_opaque_types::SecretBytes expected(prefix.begin(), prefix.end());
    // The view points into the temporary text that the encoder returns. That text lives until the
    // end of the full expression, so it outlasts the decoding; a view kept in a variable would not
    // be valid afterwards.
    EXPECT_EQ(from_base32(base32(prefix).view()), expected) << n;
    EXPECT_EQ(from_base64url(base64url(prefix).view()), expected) << n;
  }
}

TEST(EncodingTest, DecodesIntoWipingContainers) {
  const auto secret = from_base64url<zq_opaque_types::SecretBytes>("-_8");
  ASSERT_TRUE(secret.has_value());
  EXPECT_EQ(*secret, (zq_opaque_types::SecretBytes{0xFB, 0xFF}));
  using SecretText = std::vector<char, zq_opaque_types::WipingAllocator<char>>;
  // A vector of char serves as text here, so an encoder's result type need not be a string class.
  // It has no terminator, and the comparison must take its length from size().
  const SecretText text = base64url<SecretText>(Bytes{0xFB, 0xFF});
  EXPECT_EQ(std::string_view(text.data(), text.size()), "-_8");
}

}  // namespace
}  // namespace zq_encoding
