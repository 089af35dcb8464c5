/*
 * Seals and opens AES-256-GCM messages through OpenSSL's EVP interface. A prepared key holds a
 * context with the expanded key and no nonce; each seal or open copies that context and sets its
 * nonce on the copy, which leaves the shared one unchanged. An opener makes the copy once and sets
 * a new nonce on it for each message, and the raw-key path builds a context from nothing for
 * nonces of other lengths. Every way of opening ends in the same decrypt step, which checks the
 * tag last.
 */
#include "zq-crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::aes_gcm {
namespace {

// EVP_CIPHER_CTX_free also clears the context, so the expanded key does not stay behind in freed
// memory.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const EVP_CIPHER* aes_256_gcm() {
  // Fetched once, on first use, and kept for the life of the process; initialisation of a local
  // static is thread-safe.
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
  // An empty input skips the loop and makes no update call, leaving only the tag to compute or
  // check.
  while (length > 0) {
    // The slice limit is 2147483632, the largest multiple of 16 that fits an int. An input of
    // 3221225472 bytes goes through as 2147483632 and then 1073741840.
    const std::size_t slice = std::min(length, kMaxSlice);
    int written = 0;
    // GCM gives out as many bytes as it takes in. The pointers advance by the slice length, so any
    // other count would put later output in the wrong place.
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

// The plaintext length of ciphertext followed by its tag, or nothing when
// the input is too short or over the GCM limit.
std::optional<std::size_t> plaintext_length(std::size_t sealed_length) {
  // The short-input test comes first because the subtraction is unsigned and would wrap. An input
  // of 28 bytes gives 12, and one of exactly 16 gives 0, an empty plaintext that is still
  // authenticated by its tag.
  if (sealed_length < kTagLength || sealed_length - kTagLength > kMaxPlaintextLength) {
    return std::nullopt;
  }
  return sealed_length - kTagLength;
}

// Runs the decryption of `length` bytes of `in` (followed by the tag) into
// `out`, which may be `in` itself, on a context that already holds key and
// nonce.
bool decrypt(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  // The library wants a writable tag buffer.
  std::uint8_t tag[kTagLength];
  std::copy_n(in + length, kTagLength, tag);
  int final_length = 0;
  // The tag must be set before the final call, which is where it is compared. By then the update
  // has already written plaintext to `out`, so on false the callers must not use those bytes.
  return update_all(EVP_DecryptUpdate, ctx, in, length, out) &&
         EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLength, tag) == 1 &&
         EVP_DecryptFinal_ex(ctx, out + length, &final_length) == 1;
}

std::optional<zq_opaque_types::SecretBytes> finish_open(
    EVP_CIPHER_CTX* ctx, std::span<const std::uint8_t> ciphertext_and_tag) {
  const auto length = plaintext_length(ciphertext_and_tag.size());
  if (!length) return std::nullopt;
  zq_opaque_types::SecretBytes plaintext(*length, 0);
  // On a failed tag check the buffer is dropped here and its unverified bytes never reach the
  // caller.
  if (!decrypt(ctx, ciphertext_and_tag.data(), *length, plaintext.data())) return std::nullopt;
  return plaintext;
}

}  // namespace

// A member of PreparedKey, so it cannot sit in the unnamed namespace, which is closed and reopened
// around it. Defining it here keeps OpenSSL types out of the header.
struct PreparedKey::State {
  CipherCtx ctx;  // holds the expanded key, no nonce
};

namespace {

// A context for one opening: the prepared key's, with the nonce set.
CipherCtx opening_ctx(const PreparedKey::State& state,
                      std::span<const std::uint8_t, kStandardNonceLength> nonce) {
  CipherCtx ctx = new_ctx();
  // The null cipher and key arguments keep what was copied; only the direction and the nonce are
  // set. The stored context was set up for encryption, which suits opening too, as GCM runs the
  // block cipher forwards both ways.
  if (EVP_CIPHER_CTX_copy(ctx.get(), state.ctx.get()) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, nonce.data()) != 1) {
    return nullptr;
  }
  return ctx;
}

}  // namespace

PreparedKey::PreparedKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
PreparedKey::~PreparedKey() = default;

std::shared_ptr<const PreparedKey> PreparedKey::create(std::span<const std::uint8_t> key) {
  if (key.size() != kKeyLength) return nullptr;
  CipherCtx ctx = new_ctx();
  // With no nonce given, this only expands the key, the costly part that later copies reuse.
  if (EVP_EncryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, key.data(), nullptr) != 1) {
    zq_unreachable::unreachable("AES-256-GCM key setup failed");
  }
  return std::make_shared<const PreparedKey>(std::make_unique<State>(State{std::move(ctx)}));
}

// The caller must never pass the same nonce twice under one key: GCM loses both secrecy and
// authenticity when a nonce repeats.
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
  // The tag can be read only after the final call. For a 5-byte plaintext `out` has 21 bytes: the
  // ciphertext fills 0 to 4 and the tag 5 to 20. GCM's final call writes no bytes, so it can be
  // given the tag's position.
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
  CipherCtx ctx = opening_ctx(*state_, nonce);
  if (!ctx) return std::nullopt;
  return finish_open(ctx.get(), ciphertext_and_tag);
}

bool PreparedKey::open_in_place(zq_opaque_types::SecretBytes& sealed,
                                std::span<const std::uint8_t, kStandardNonceLength> nonce) const {
  // Checked before the context is copied, so input of an impossible length costs nothing and is
  // left untouched.
  const auto length = plaintext_length(sealed.size());
  if (!length) return false;
  CipherCtx ctx = opening_ctx(*state_, nonce);
  if (!ctx || !decrypt(ctx.get(), sealed.data(), *length, sealed.data())) return false;
  // Cuts off the tag, which still follows the plaintext. On failure the size stays as it was.
  sealed.resize(*length);
  return true;
}

// The opener owns its copy of the state, so it does not refer to `key` afterwards.
std::optional<Opener> Opener::create(const PreparedKey& key) {
  CipherCtx ctx = new_ctx();
  if (EVP_CIPHER_CTX_copy(ctx.get(), key.state_->ctx.get()) != 1) return std::nullopt;
  return Opener(std::make_unique<PreparedKey::State>(PreparedKey::State{std::move(ctx)}));
}

Opener::Opener(std::unique_ptr<PreparedKey::State> state) : state_(std::move(state)) {}
// Moving leaves the source without a state, so it must not be used for opening until it is
// assigned again.
Opener::Opener(Opener&&) noexcept = default;
Opener& Opener::operator=(Opener&&) noexcept = default;
Opener::~Opener() = default;

bool Opener::open_in_place(zq_opaque_types::SecretBytes& sealed,
                           std::span<const std::uint8_t, kStandardNonceLength> nonce) {
  const auto length = plaintext_length(sealed.size());
  if (!length) return false;
  EVP_CIPHER_CTX* ctx = state_->ctx.get();
  // Setting a nonce starts a new message on the same context, so nothing carries over from an
  // earlier opening, even a failed one.
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      !decrypt(ctx, sealed.data(), *length, sealed.data())) {
    return false;
  }
  sealed.resize(*length);
  return true;
}

std::optional<zq_opaque_types::SecretBytes> open_with_raw_key(
    std::span<const std::uint8_t> raw_key, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t> nonce) {
  if (raw_key.size() != kKeyLength || nonce.empty()) return std::nullopt;
  CipherCtx ctx = new_ctx();
  // The order is fixed: the nonce length can be set only once the cipher is known, and must be set
  // before the nonce itself is read, as GCM otherwise assumes 12 bytes.
  if (EVP_DecryptInit_ex(ctx.get(), aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, raw_key.data(), nonce.data()) != 1) {
    return std::nullopt;
  }
  return finish_open(ctx.get(), ciphertext_and_tag);
}

}  // namespace zq_crypto::aes_gcm
