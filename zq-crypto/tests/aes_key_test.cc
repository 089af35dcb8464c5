/*
 * Exercises AES-256-GCM keys from creation through sealing, opening, JWK conversion and nonce
 * checks. Several tests open blobs through one helper that runs both decrypt overloads on equal
 * input and holds them to the same result, so a difference between the two paths fails whichever
 * test meets it. Refusals are compared by log text, which pins those strings and the order in
 * which the checks run. Sealed output differs from call to call, so blobs are checked by shape and
 * by opening them, with one fixed blob for a nonce length that sealing does not produce.
 */
#include "zq-crypto/aes_key.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/random/random_source_for_testing.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_crypto::aes_key {
namespace {

using jwe_b::JweB;
using jwk::KeyAlgorithm;
using keys::KeyId;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const zq_opaque_types::SecretBytes& data) { return {data.begin(), data.end()}; }

// 32 bytes is the one length that create accepts for A256Gcm; 0, 16 and 33 are refused further
// down.
const std::vector<std::uint8_t> kKeyBytes(32, 0x42);

// Calls value() on the result, so a key that create refuses throws here and ends the test instead
// of reaching a later check.
AesKey make_key(const KeyId& kid, const std::vector<std::uint8_t>& key = kKeyBytes) {
  return AesKey::create(KeyAlgorithm::A256Gcm, kid, key).value();
}

// Opens `blob` as it stands and, its data held apart, in place; the two
// outcomes must agree.
std::expected<zq_opaque_types::SecretBytes, Error> open_both_ways(const AesKey& key,
                                                                  const JweB& blob) {
  auto opened = key.decrypt_jwe_b(blob);
  // Works on a clone because this overload consumes its argument, while the caller's blob has to
  // stay as it was.
  JweB::ForOpening apart{blob.clone(), std::nullopt};
  apart.header.data.reset();
  // Absent data stays absent here, so a blob without data takes both paths too; empty data would
  // be a different input.
  if (blob.data) apart.data.emplace(blob.data->begin(), blob.data->end());
  auto in_place = key.decrypt_jwe_b(std::move(apart));
  EXPECT_EQ(in_place.has_value(), opened.has_value());
  if (opened && in_place) {
    EXPECT_EQ(*in_place, *opened);
  } else if (!opened && !in_place) {
    // The error texts must match as well, so both overloads have to make their checks in the same
    // order when a blob is wrong in more than one way.
    EXPECT_EQ(in_place.error().log_text().view(), opened.error().log_text().view());
  }
  return opened;
}

TEST(AesKey, CreateRefusesOtherAlgorithmsAndLengths) {
  struct Case {
    KeyAlgorithm alg;
    std::size_t length;
    std::string error;
  };
  // The algorithm is judged before the length: RsaOaep256 with 16 bytes is wrong on both counts
  // and reports WrongKeyType.
  const std::vector<Case> cases = {
      {KeyAlgorithm::RsaOaep, 32, "WrongKeyType(Oct)"},
      {KeyAlgorithm::RsaOaep256, 16, "WrongKeyType(Oct)"},
      {KeyAlgorithm::A256Gcm, 16, "SymmetricKeyConstructionParam"},
      {KeyAlgorithm::A256Gcm, 0, "SymmetricKeyConstructionParam"},
      {KeyAlgorithm::A256Gcm, 33, "SymmetricKeyConstructionParam"},
  };
  for (const auto& c : cases) {
    auto key = AesKey::create(c.alg, KeyId::mp(), std::vector<std::uint8_t>(c.length, 1));
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().log_text().view(), c.error);
  }
}

TEST(AesKey, SealsAndOpensIncludingTheEmptyPlaintext) {
  const AesKey key = make_key(KeyId::from_cow("keyset-1"));
  // The three sizes cover nothing at all, a short text and 70000 bytes.
  for (std::string plaintext : {std::string(), std::string("hello"), std::string(70000, 'x')}) {
    JweB blob = key.encrypt(bytes(plaintext)).value();
    EXPECT_EQ(blob.cty, "q4+jwk+json");
    EXPECT_EQ(blob.kid, key.kid());
    EXPECT_EQ(blob.enc, KeyAlgorithm::A256Gcm);
    EXPECT_EQ(blob.iv->size(), 12u);
    // The 16-byte GCM tag is appended to the ciphertext, so the empty plaintext still gives 16
    // bytes of data and "hello" gives 21.
    EXPECT_EQ(blob.data->size(), plaintext.size() + 16);
    EXPECT_FALSE(blob.alg || blob.p2c || blob.p2s);
    EXPECT_EQ(text(open_both_ways(key, blob).value()), plaintext);
  }
}

// Key and plaintext are equal, so the differing data comes from the differing nonce. GCM must not
// use a nonce twice under one key.
TEST(AesKey, TwoSealsDiffer) {
  const AesKey key = make_key(KeyId::mp());
  JweB a = key.encrypt(bytes("same")).value();
  JweB b = key.encrypt(bytes("same")).value();
  EXPECT_NE(a.iv, b.iv);
  EXPECT_NE(a.data, b.data);
}

TEST(AesKey, EncryptFailsWithRngErrorWithoutRandomness) {
  const AesKey key = make_key(KeyId::mp());
  // The source reports failure by returning false without filling the span. Encrypting must then
  // return an error, not seal with a nonce that was never drawn.
  zq_random::testing::ScopedByteSource failing([](std::span<std::uint8_t>) { return false; });
  auto blob = key.encrypt(bytes("x"));
  ASSERT_FALSE(blob);
  EXPECT_EQ(blob.error().log_text().view(), "RngError");
}

TEST(AesKey, RefusesBlobsMadeForOtherKeysOrMalformed) {
  const AesKey key = make_key(KeyId::mp());
  const JweB good = key.encrypt(bytes("secret")).value();
  struct Case {
    std::string name;
    std::function<void(JweB&)> change;
    std::string error;
  };
  // The error names the opening key's id, Mp, even where the blob carries ap. Ids compare by case,
  // so "MP" is a different key. A 16-byte nonce has an accepted length, so the iv padded with four
  // zero bytes gets past the length check and fails at the tag, whereas 8 and 0 bytes are refused
  // by length.
  const std::vector<Case> cases = {
      {"content type with a trailing space", [](JweB& b) { b.cty += " "; },
       "SymmetricKeyBadFields(Mp)"},
      {"RSA algorithm", [](JweB& b) { b.enc = KeyAlgorithm::RsaOaep; },
       "SymmetricKeyBadFields(Mp)"},
      {"key id MP", [](JweB& b) { b.kid = KeyId::from_cow("MP"); }, "SymmetricKeyBadFields(Mp)"},
      {"key id ap", [](JweB& b) { b.kid = KeyId::ap(); }, "SymmetricKeyBadFields(Mp)"},
      {"no iv", [](JweB& b) { b.iv.reset(); }, "SymmetricKeyBadFields(Mp)"},
      {"8-byte iv", [](JweB& b) { b.iv->resize(8); }, "GcmBadNonceLen(8)"},
      {"empty iv", [](JweB& b) { b.iv->clear(); }, "GcmBadNonceLen(0)"},
      {"16-byte iv that does not match", [](JweB& b) { b.iv->resize(16); }, "GcmFailedToDecrypt"},
      {"data shorter than the tag", [](JweB& b) { b.data->resize(15); }, "GcmFailedToDecrypt"},
      {"one bit changed", [](JweB& b) { (*b.data)[0] ^= 0x80; }, "GcmFailedToDecrypt"},
      {"tag bit changed", [](JweB& b) { b.data->back() ^= 0x01; }, "GcmFailedToDecrypt"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh clone, so exactly one thing is wrong with the blob and the
    // expected error has one cause.
    JweB blob = good.clone();
    c.change(blob);
    auto opened = open_both_ways(key, blob);
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().log_text().view(), c.error) << c.name;
  }
}

// Both keys hold the same bytes, so decryption itself would succeed; the key id check alone
// refuses the blob, and the error names the opening key "b".
TEST(AesKey, SameBytesUnderAnotherKeyIdDoNotOpen) {
  const JweB blob = make_key(KeyId::from_cow("a")).encrypt(bytes("x")).value();
  auto opened = make_key(KeyId::from_cow("b")).decrypt_jwe_b(blob);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().log_text().view(), "SymmetricKeyBadFields(Uuid(b))");
}

TEST(AesKey, BlobWithoutDataOpensEmptyWithoutOtherChecks) {
  const AesKey key = make_key(KeyId::mp());
  // Content type, key id, algorithm and the 3-byte iv would each be refused if data were present.
  // Absent data is answered first, with a successful empty plaintext.
  JweB blob{.cty = "wrong",
            .kid = KeyId::from_cow("other"),
            .enc = KeyAlgorithm::RsaOaep,
            .iv = std::vector<std::uint8_t>(3),
            .data = std::nullopt,
            .alg = std::nullopt,
            .p2c = std::nullopt,
            .p2s = std::nullopt};
  auto opened = open_both_ways(key, blob);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->empty());
  // validate_jwe_b itself refuses it.
  blob = key.encrypt(bytes("x")).value();
  // The blob is sealed anew and then loses its data, so every other field is right and the missing
  // data is the sole reason for the refusal.
  blob.data.reset();
  EXPECT_EQ(key.validate_jwe_b(blob).error().log_text().view(), "InvalidDataToDecrypt");
}

// Encrypting produces 12-byte nonces, so reading 16-byte ones needs a fixed blob. Its data is 48
// bytes: 32 of ciphertext, as long as the expected text, and the 16-byte tag.
TEST(AesKey, OpensSixteenByteNonceBlobFromPythonCryptography) {
  const auto key_bytes = zq_encoding::from_hex<zq_encoding::Bytes>(
                             "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
                             .value();
  const AesKey key = make_key(KeyId::from_cow("vault-key"), key_bytes);
  JweB blob{
      .cty = "q4+jwk+json",
      .kid = KeyId::from_cow("vault-key"),
      .enc = KeyAlgorithm::A256Gcm,
      .iv = zq_encoding::from_hex<zq_encoding::Bytes>("101112131415161718191a1b1c1d1e1f").value(),
      .data = zq_encoding::from_hex<zq_encoding::Bytes>(
                  "f9334214821455820972ea0c97ce7e6fd3e012f8517e60ed7865dddf7883e239"
                  "c9e4ac264133f733f0f643738abcf805")
                  .value(),
      .alg = std::nullopt,
      .p2c = std::nullopt,
      .p2s = std::nullopt};
  EXPECT_EQ(text(open_both_ways(key, blob).value()), "sixteen-byte nonces are read too");
}

TEST(AesKey, JwkRoundTrip) {
  const AesKey key = make_key(KeyId::from_cow("doc"));
  jwk::Jwk exported = key.to_jwk();
  EXPECT_EQ(exported.kty, jwk::KeyType::Oct);
  EXPECT_EQ(exported.alg, KeyAlgorithm::A256Gcm);
  EXPECT_EQ(exported.ext, true);
  EXPECT_EQ(exported.key_ops, (std::vector{jwk::KeyOp::Encrypt, jwk::KeyOp::Decrypt}));
  // The exported key is moved from here, so its fields have to be checked before this line.
  AesKey back = AesKey::from_jwk(std::move(exported)).value();
  EXPECT_EQ(back.kid(), key.kid());
  EXPECT_TRUE(std::ranges::equal(back.key_bytes(), key.key_bytes()));
}

TEST(AesKey, FromJwkChecksFieldsButNotKeyType) {
  // Every key built here says kty Rsa, including the one that is accepted. A wrong algorithm and a
  // missing one give different errors: WrongKeyType for the first, SymmetricKeyBadFields for the
  // second.
  auto jwk_with = [](std::optional<jwk::KeyAlgorithm> alg, bool with_k) {
    return jwk::Jwk{.kty = jwk::KeyType::Rsa,
                    .kid = KeyId::from_cow("k1"),
                    .alg = alg,
                    .k = with_k ? std::optional(jwk::JwkKeyComponent(kKeyBytes)) : std::nullopt,
                    .ext = std::nullopt,
                    .key_ops = std::nullopt};
  };
  EXPECT_TRUE(AesKey::from_jwk(jwk_with(KeyAlgorithm::A256Gcm, true)));
  EXPECT_EQ(AesKey::from_jwk(jwk_with(KeyAlgorithm::RsaOaep, true)).error().log_text().view(),
            "WrongKeyType(Oct)");
  EXPECT_EQ(AesKey::from_jwk(jwk_with(std::nullopt, true)).error().log_text().view(),
            "SymmetricKeyBadFields(Uuid(k1))");
  EXPECT_EQ(AesKey::from_jwk(jwk_with(KeyAlgorithm::A256Gcm, false)).error().log_text().view(),
            "SymmetricKeyBadFields(Uuid(k1))");
}

TEST(AesKey, OneKeySealsAndOpensOnSeveralThreads) {
  const AesKey key = make_key(KeyId::from_cow("shared"));
  std::vector<std::thread> threads;
  // One counter per thread: each thread writes its own element, so no lock is needed, and the
  // vector is not resized while they run.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index t is captured by value because the loop changes it while earlier threads are still
    // running.
    threads.emplace_back([&key, &failures, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string plaintext =
            "thread " + std::to_string(t) + " message " + std::to_string(i);
        auto blob = key.encrypt(bytes(plaintext));
        // A failed seal or a wrong plaintext is counted, but a failed open throws from value()
        // inside the thread, which ends the whole process.
        if (!blob || text(key.decrypt_jwe_b(*blob).value()) != plaintext) ++failures[t];
      }
    });
  }
  // The counters may be read only after the joins, which order the threads' writes before the
  // comparison.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(DecryptionNonce, AcceptsTwelveAndSixteenBytesOnly) {
  // Takes in the neighbours of both accepted lengths, so a range check in place of the two exact
  // values would fail at 13 or 15.
  for (std::size_t length : {0, 1, 11, 13, 15, 17, 32}) {
    auto nonce = DecryptionNonce::try_from(std::vector<std::uint8_t>(length));
    ASSERT_FALSE(nonce);
    EXPECT_EQ(nonce.error().log_text().view(), "GcmBadNonceLen(" + std::to_string(length) + ")");
  }
  std::vector<std::uint8_t> twelve(12, 3), sixteen(16, 4);
  auto a = DecryptionNonce::try_from(twelve).value();
  auto b = DecryptionNonce::try_from(sixteen).value();
  EXPECT_EQ(a.kind(), DecryptionNonce::Kind::Twelve);
  EXPECT_EQ(b.kind(), DecryptionNonce::Kind::Sixteen);
  EXPECT_TRUE(std::ranges::equal(a.bytes(), twelve));
  EXPECT_TRUE(std::ranges::equal(b.bytes(), sixteen));
}

}  // namespace
}  // namespace zq_crypto::aes_key
