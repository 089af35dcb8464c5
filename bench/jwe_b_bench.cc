// Sealing and opening JWE-B blobs through AesKey, next to raw EVP
// AES-256-GCM on the same data in the same run. The ratio of the two shows
// what the key type and the envelope add; the "text" variants add the JSON
// text form (base64url and the reader/writer).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <vector>

#include "zq-crypto/aes_key.h"

namespace {

using zq_crypto::aes_key::AesKey;

// Both sides of the comparison use these 32 bytes, the key length AES-256 requires.
const std::vector<std::uint8_t>& key_bytes() {
  static const std::vector<std::uint8_t> bytes(32, 0x5c);
  return bytes;
}

// Created on the first call and reused, so at most one iteration pays for it. value() throws if
// the key is refused.
const AesKey& key() {
  static const AesKey aes =
      AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm,
                     zq_crypto::keys::KeyId::from_cow("bench-key"), key_bytes())
          .value();
  return aes;
}

std::vector<std::uint8_t> plaintext(std::int64_t length) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(length), 0xa7);
}

// Raw EVP: one context per operation, as a caller without a key type would.
std::vector<std::uint8_t> evp_seal(const std::vector<std::uint8_t>& in,
                                   const std::array<std::uint8_t, 12>& nonce) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // GCM ciphertext is as long as its plaintext, and the 16-byte tag follows it: 1024 bytes in give
  // 1040 out.
  std::vector<std::uint8_t> out(in.size() + 16);
  int length = 0;
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_bytes().data(), nonce.data());
  EVP_EncryptUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
  // For GCM this writes no further bytes, but it completes the tag, so it has to run before the
  // tag is fetched.
  EVP_EncryptFinal_ex(ctx, out.data() + in.size(), &length);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + in.size());
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// A fresh output buffer per call, as a caller that hands the plaintext on.
bool evp_open(const std::vector<std::uint8_t>& in, const std::array<std::uint8_t, 12>& nonce,
              std::vector<std::uint8_t>& out) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The input must be laid out as evp_seal leaves it, ciphertext then tag, and so hold at least 16
  // bytes.
  const std::size_t length = in.size() - 16;
  out = std::vector<std::uint8_t>(length);
  int written = 0;
  std::array<std::uint8_t, 16> tag;
  std::copy_n(in.data() + length, 16, tag.data());
  EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key_bytes().data(), nonce.data());
  EVP_DecryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(length));
  // The expected tag has to be set before the final call, which compares it with the computed one.
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
  // Only this result tells whether the data is authentic; the plaintext is already in the buffer
  // by then.
  const bool ok = EVP_DecryptFinal_ex(ctx, out.data() + length, &written) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

void BM_RawEvpSeal(benchmark::State& state) {
  const auto in = plaintext(state.range(0));
  std::array<std::uint8_t, 12> nonce{};
  for (auto _ : state) {
    ++nonce[0];
    benchmark::DoNotOptimize(evp_seal(in, nonce));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// encrypt takes no nonce argument, so obtaining one is part of the timed call.
void BM_AesKeySeal(benchmark::State& state) {
  const auto in = plaintext(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(key().encrypt(in).value());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RawEvpOpen(benchmark::State& state) {
  const auto in = plaintext(state.range(0));
  // Sets the first byte to 1 and the rest to zero. Sealing and opening must use the same nonce or
  // the tag check fails.
  const std::array<std::uint8_t, 12> nonce{1};
  const auto sealed = evp_seal(in, nonce);
  for (auto _ : state) {
    // Declared inside the loop so that each opening pays for its own buffer.
    std::vector<std::uint8_t> out;
    if (!evp_open(sealed, nonce, out)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The blob is sealed once before the loop, which also creates the key outside the timing.
void BM_AesKeyOpen(benchmark::State& state) {
  const auto blob = key().encrypt(plaintext(state.range(0))).value();
  for (auto _ : state) benchmark::DoNotOptimize(key().decrypt_jwe_b(blob).value());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AesKeySealToText(benchmark::State& state) {
  const auto in = plaintext(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(key().encrypt(in).value().to_json().value());
  // Counts plaintext bytes, not the longer base64url text, so the rate lines up with
  // BM_AesKeySeal.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Each iteration parses the text again before decrypting; the difference from BM_AesKeyOpen is the
// cost of the text form.
void BM_AesKeyOpenFromText(benchmark::State& state) {
  const std::string text = key().encrypt(plaintext(state.range(0))).value().to_json().value();
  for (auto _ : state) {
    auto blob = zq_crypto::jwe_b::JweB::from_json(text).value();
    benchmark::DoNotOptimize(key().decrypt_jwe_b(blob).value());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The small size brings out the fixed cost per call, the large one the cost per byte.
constexpr std::int64_t k1KiB = 1024;
constexpr std::int64_t k64KiB = 64 * 1024;

BENCHMARK(BM_RawEvpSeal)->Arg(k1KiB)->Arg(k64KiB);
BENCHMARK(BM_AesKeySeal)->Arg(k1KiB)->Arg(k64KiB);
BENCHMARK(BM_RawEvpOpen)->Arg(k1KiB)->Arg(k64KiB);
BENCHMARK(BM_AesKeyOpen)->Arg(k1KiB)->Arg(k64KiB);
BENCHMARK(BM_AesKeySealToText)->Arg(k1KiB)->Arg(k64KiB);
BENCHMARK(BM_AesKeyOpenFromText)->Arg(k1KiB)->Arg(k64KiB);

}  // namespace
