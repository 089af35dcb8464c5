#include "zq-crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::aes_gcm {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) zq_unreachable::unreachable("AES-256-GCM is not available");
  return cipher;
}

CipherCtx new_ctx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) zq_unreachable::unreachable("cipher context allocation failed");
  return ctx;
}

// EVP updates take an int length, so long inputs go through in slices.
constexpr std::size_t kMaxSlice = std::size_t{INT_MAX} & ~std::size_t{15};

using UpdateFn = int (*)(EVP_CIPHER_CTX*, unsigned char*, int*, const unsigned char*, int);

// Runs `update` (EVP_EncryptUpdate or EVP_DecryptUpdate) over all of `in`.
bool update_all(UpdateFn update, EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t length,
                std::uint8_t* out) {
  while (length > 0) {
    const std::size_t slice = std::min(length, kMaxSlice);
    int written = 0;
    if (update(ctx, out, &written, in, static_cast<int>(slice)) != 1 ||
        static_cast<std::size_t>(written) != slice) {
      return false;
    }
    in += slice;
    out += slice;
    length -= slice;
  }
  return true;
}

// Runs the decryption on a context that already holds key and nonce.
std::optional<zq_opaque_types::SecretBytes> finish_open(
    EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> ciphertext_and_tag) {
  if (ciphertext_and_tag.size() < kTagLength ||
      ciphertext_and_tag.size() - kTagLength > kMaxPlaintextLength) {
    return std::nullopt;
  }
  const std::size_t length = ciphertext_and_tag.size() - kTagLength;
  // The library wants a writable tag buffer.
  std::uint8_t tag[kTagLength];
  std::copy_n(ciphertext_and_tag.data() + length, kTagLength, tag);
  zq_opaque_types::SecretBytes plaintext(length, 0);
  int final_length = 0;
  if (!update_all(EVP_DecryptUpdate, ctx, ciphertext_and_tag.data(), length, plaintext.data()) ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx, plaintext.data() + length, &final_length) != 1) {
    return std::nullopt;
  }
  return plaintext;
}

}  // namespace

struct PreparedKey::State {
  CipherCtx ctx;  // holds the expanded key, no nonce
};

PreparedKey::PreparedKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
PreparedKey::~PreparedKey() = default;

std::shared_ptr<const PreparedKey> PreparedKey::create(std::span<const std::uint8_t> key) {
  if (key.size() != kKeyLength) return nullptr;
  CipherCtx ctx = new_ctx();
  if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    zq_unreachable::unreachable("AES-256-GCM key setup failed");
  }
  return std::make_shared<const PreparedKey>(std::make_unique<State>(State{std::move(ctx)}));
}

std::optional<std::vector<std::uint8_t>> PreparedKey::seal(
    std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t, kStandardNonceLength> nonce) const {
  if (plaintext.size() > kMaxPlaintextLength) return std::nullopt;
  CipherCtx ctx = new_ctx();
  if (EVP_CIPHER_CTX_copy(ctx.get(), state_->ctx.get()) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(plaintext.size() + kTagLength);
  int final_length = 0;
  if (!update_all(EVP_EncryptUpdate, ctx.get(), plaintext.data(), plaintext.size(), out.data()) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + plaintext.size(), &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                          out.data() + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<zq_opaque_types::SecretBytes> PreparedKey::open(
    std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t, kStandardNonceLength> nonce) const {
  CipherCtx ctx = new_ctx();
  if (EVP_CIPHER_CTX_copy(ctx.get(), state_->ctx.get()) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return std::nullopt;
  }
  return finish_open(ctx.get(), ciphertext_and_tag);
}

std::optional<zq_opaque_types::SecretBytes> open_with_raw_key(
    std::span<const std::uint8_t> raw_key, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t> nonce) {
  if (raw_key.size() != kKeyLength || nonce.empty()) return std::nullopt;
  CipherCtx ctx = new_ctx();
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, raw_key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  return finish_open(ctx.get(), ciphertext_and_tag);
}

}  // namespace zq_crypto::aes_gcm
