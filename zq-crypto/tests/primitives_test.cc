// Known-answer tests of the primitives. Vectors: FIPS 180-4 ("abc"),
// RFC 4231, RFC 5869, the published GCM test cases for 256-bit keys,
// and a 16-byte-nonce vector produced once with Python's `cryptography`.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/aes_gcm.h"
#include "zq-crypto/digest.h"
#include "zq-crypto/hmac.h"
#include "zq-crypto/kdf.h"
#include "zq-crypto/tests/hex.h"

namespace zq_crypto {
namespace {

// Decodes a vector, while testing::hex goes the other way. value() throws on malformed text, so a
// typing slip in a literal can't pass as an empty input.
std::vector<std::uint8_t> hex(std::string_view text) {
  return zq_encoding::from_hex<zq_encoding::Bytes>(text).value();
}

// Copies the characters alone; the string_view leaves out the literal's closing zero byte.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Sha256, AbcVector) {
  EXPECT_EQ(testing::hex(digest::sha256(bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HmacSha256, Rfc4231AndEmptyKey) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> data;
    std::string tag;
  };
  // The key lengths reach the different paths of HMAC: 20, 4 and 0 bytes are padded with zeros to
  // the 64-byte block, while 131 bytes are hashed to 32 first and then padded.
  const std::vector<Case> cases = {
      {"rfc4231 case 1", std::vector<std::uint8_t>(20, 0x0b), bytes("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"rfc4231 case 2", bytes("Jefe"), bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"rfc4231 case 3", std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"rfc4231 case 6 (key over one block)", std::vector<std::uint8_t>(131, 0xaa),
       bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"rfc4231 case 7", std::vector<std::uint8_t>(131, 0xaa),
       bytes("This is a test using a larger than block-size key and a larger than block-size "
             "data. The key needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {"empty key (python cryptography)",
       {},
       bytes("Hi There"),
       "e48411262715c8370cd5e7bf8e82bef53bd53712d007f3429351843b77c7bb9b"},
  };
  for (const auto& c : cases) {
    hmac::HmacSha256Key key(c.key);
    EXPECT_EQ(testing::hex(key.sign(c.data)), c.tag) << c.name;
    // Signing twice shows that sign leaves the key as it was; a context used up by the first call
    // would give another tag here.
    EXPECT_EQ(testing::hex(key.sign(c.data)), c.tag) << c.name << " (key reused)";
  }
}

// hkdf256 returns 32 bytes, one SHA-256 block, so the expected values are the first 32 of the
// RFC's 42-byte outputs. The arguments run key material, info, salt, unlike the RFC's order, and
// swapping the last two would still compile.
TEST(Hkdf256, Rfc5869Vectors) {
  const auto ikm = std::vector<std::uint8_t>(22, 0x0b);
  // Test case 3: no salt, no info.
  EXPECT_EQ(testing::hex(kdf::hkdf256(ikm, {}, {})),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d");
  // Test case 1: salt 00..0c, info f0..f9.
  EXPECT_EQ(testing::hex(
                kdf::hkdf256(ikm, hex("f0f1f2f3f4f5f6f7f8f9"), hex("000102030405060708090a0b0c"))),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf");
}

// HMAC pads a short key with zeros to 64 bytes, so an empty salt and 32 zero bytes become the same
// block. Callers may therefore leave the salt out and still match a peer that writes the zeros.
TEST(Hkdf256, EmptySaltEqualsThirtyTwoZeroBytes) {
  const auto ikm = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto info = bytes("searchweightskey");
  EXPECT_EQ(kdf::hkdf256(ikm, info, {}), kdf::hkdf256(ikm, info, std::vector<std::uint8_t>(32, 0)));
}

TEST(AesGcm, GcmSpecVectorsWith96BitNonces) {
  // The fields are hex text. sealed is the ciphertext followed by the 16-byte tag, without the
  // nonce.
  struct Case {
    std::string name;
    std::string key, nonce, plaintext, sealed;
  };
  // 64 hex digits give the 32 zero bytes of an AES-256 key.
  const std::string zero_key(64, '0');
  // The plaintexts are 0, 16 and 64 bytes long, so the sealed values are 16, 32 and 80 bytes; with
  // nothing to encrypt, the tag stands alone.
  const std::vector<Case> cases = {
      {"test case 13", zero_key, "000000000000000000000000", "",
       "530f8afbc74536b9a963b4f1c4cb738b"},
      {"test case 14", zero_key, "000000000000000000000000", "00000000000000000000000000000000",
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {"test case 15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
       "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
       "49a6b525b16aedf5aa0de657ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
       "56828838c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const auto& c : cases) {
    auto key = aes_gcm::PreparedKey::create(hex(c.key));
    // create answers a refused key with a null pointer, so the test must stop before using it.
    ASSERT_NE(key, nullptr);
    const auto nonce = hex(c.nonce);
    // The fixed-size span only views nonce. The vector must hold at least 12 bytes and outlive the
    // span.
    const std::span<const std::uint8_t, 12> nonce12(nonce.data(), 12);
    auto sealed = key->seal(hex(c.plaintext), nonce12);
    ASSERT_TRUE(sealed) << c.name;
    EXPECT_EQ(testing::hex(*sealed), c.sealed) << c.name;
    // Opens the published value and not the output of seal, so a mistake shared by seal and open
    // can't cancel itself out.
    auto opened = key->open(hex(c.sealed), nonce12);
    ASSERT_TRUE(opened) << c.name;
    EXPECT_EQ(testing::hex(*opened), c.plaintext) << c.name;
    // The general path gives the same result for a 12-byte nonce.
    auto opened_raw = aes_gcm::open_with_raw_key(hex(c.key), hex(c.sealed), nonce);
    ASSERT_TRUE(opened_raw) << c.name;
    EXPECT_EQ(testing::hex(*opened_raw), c.plaintext) << c.name;
  }
}

// One opener, many openings: every opening starts from the key's state,
// whatever the one before did (a failed tag, a short input, an empty text).
TEST(AesGcm, OpenerOpensOneAfterAnotherOnOneState) {
  const std::string zero_key(64, '0');
  auto key = aes_gcm::PreparedKey::create(hex(zero_key));
  ASSERT_NE(key, nullptr);
  auto opener = aes_gcm::Opener::create(*key);
  ASSERT_TRUE(opener);
  // Twelve zero bytes, the nonce that test cases 13 and 14 were sealed with.
  const std::array<std::uint8_t, 12> nonce{};
  const std::string case_14 = "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919";
  auto tampered = hex(case_14);
  // Byte 3 lies in the ciphertext: 0x3d becomes 0x3c, and the tag no longer matches.
  tampered[3] ^= 0x01;
  struct Step {
    std::vector<std::uint8_t> sealed;
    std::optional<std::string> plaintext;  // none: the opening fails
  };
  // The order matters: a good opening follows the failed tag, and another follows the 11-byte
  // input, so state left behind by either failure would show in a later step.
  const std::vector<Step> steps = {
      {hex(case_14), "00000000000000000000000000000000"},
      {tampered, std::nullopt},
      {hex(case_14), "00000000000000000000000000000000"},
      {hex("530f8afbc74536b9a963b4f1c4cb738b"), ""},  // test case 13
      {hex("530f8afbc74536b9a963b4"), std::nullopt},  // shorter than a tag
      {hex(case_14), "00000000000000000000000000000000"},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // open_in_place works in the buffer it gets, so each step hands it a fresh copy. On success
    // the buffer is cut to the plaintext: 32 sealed bytes leave 16.
    zq_opaque_types::SecretBytes text(steps[i].sealed.begin(), steps[i].sealed.end());
    const bool opened = opener->open_in_place(text, nonce);
    // Stopping on a mismatch also guards the dereference of plaintext below, which is empty for
    // the failing steps.
    ASSERT_EQ(opened, steps[i].plaintext.has_value()) << "step " << i;
    if (opened) {
      EXPECT_EQ(testing::hex(text), *steps[i].plaintext) << "step " << i;
    }
  }
}

TEST(AesGcm, OpensSixteenByteNonceVectorFromPythonCryptography) {
  const auto key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  // GCM uses a 12-byte nonce directly but runs other lengths through GHASH to get the first
  // counter block. Cutting this one to 12 bytes would therefore fail the tag. PreparedKey's calls
  // here take 12-byte nonces, so this vector goes through open_with_raw_key.
  const auto nonce = hex("101112131415161718191a1b1c1d1e1f");
  const auto sealed =
      hex("f9334214821455820972ea0c97ce7e6fd3e012f8517e60ed7865dddf7883e239"
          "c9e4ac264133f733f0f643738abcf805");
  auto opened = aes_gcm::open_with_raw_key(key, sealed, nonce);
  ASSERT_TRUE(opened);
  EXPECT_EQ(std::string(opened->begin(), opened->end()), "sixteen-byte nonces are read too");
}

TEST(AesGcm, RejectsShortInputAndChangedBits) {
  const auto key_bytes = std::vector<std::uint8_t>(32, 7);
  auto key = aes_gcm::PreparedKey::create(key_bytes);
  const std::array<std::uint8_t, 12> nonce{};
  // 14 bytes of text and 16 of tag make 30 sealed bytes.
  auto sealed = key->seal(bytes("attack at dawn"), nonce).value();
  // 15 bytes is one short of a tag, so there is nothing to verify.
  EXPECT_FALSE(key->open(std::span(sealed).first(15), nonce));
  EXPECT_FALSE(key->open({}, nonce));
  // Runs over ciphertext and tag alike. Each round starts from a new copy, so exactly one bit
  // differs from the sealed value.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_FALSE(key->open(changed, nonce)) << "byte " << i;
  }
  // 31 and 33 bytes lie on either side of the one accepted length, 32.
  EXPECT_EQ(aes_gcm::PreparedKey::create(std::vector<std::uint8_t>(31, 0)), nullptr);
  EXPECT_EQ(aes_gcm::PreparedKey::create(std::vector<std::uint8_t>(33, 0)), nullptr);
}

}  // namespace
}  // namespace zq_crypto
