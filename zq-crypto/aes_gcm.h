#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/opaque/secret_bytes.h"

// AES-256-GCM (NIST SP 800-38D) with empty additional data, as the key types
// of this component use it. Sealing output and opening input are the
// ciphertext followed by the 16-byte tag.
namespace zq_crypto::aes_gcm {

inline constexpr std::size_t kKeyLength = 32;
inline constexpr std::size_t kStandardNonceLength = 12;
inline constexpr std::size_t kTagLength = 16;
// The largest plaintext GCM may seal under one nonce: (2^32 - 2) blocks.
inline constexpr std::uint64_t kMaxPlaintextLength = 68719476704ULL;

// A key prepared once for the standard 12-byte nonce. Immutable; may be
// shared between threads, every call works on its own copy of the state.
class PreparedKey {
 public:
  // Nothing when `key` is not exactly 32 bytes.
  static std::shared_ptr<const PreparedKey> create(std::span<const std::uint8_t> key);

  // Ciphertext and tag, or nothing when the plaintext is over the GCM limit
  // or the library fails.
  std::optional<std::vector<std::uint8_t>> seal(
      std::span<const std::uint8_t> plaintext,
      std::span<const std::uint8_t, kStandardNonceLength> nonce) const;

  // The plaintext, or nothing when the input is shorter than the tag, the
  // tag does not match or the input is over the GCM limit.
  std::optional<zq_opaque_types::SecretBytes> open(
      std::span<const std::uint8_t> ciphertext_and_tag,
      std::span<const std::uint8_t, kStandardNonceLength> nonce) const;
  // The same, in place: `sealed` (ciphertext and tag) becomes the
  // plaintext. False on the same failures; `sealed` then holds no usable
  // bytes.
  bool open_in_place(zq_opaque_types::SecretBytes& sealed,
                     std::span<const std::uint8_t, kStandardNonceLength> nonce) const;

  struct State;
  explicit PreparedKey(std::unique_ptr<State> state);
  ~PreparedKey();

 private:
  friend class Opener;
  std::unique_ptr<State> state_;
};

// Many openings one after another under one prepared key, on one copy of
// its state made once (a listing opens thousands of small texts). Used by
// one thread at a time; the copy is wiped when the opener goes.
class Opener {
 public:
  // Nothing when the library cannot copy the state.
  static std::optional<Opener> create(const PreparedKey& key);
  Opener(Opener&&) noexcept;
  Opener& operator=(Opener&&) noexcept;
  ~Opener();

  // As PreparedKey::open_in_place.
  bool open_in_place(zq_opaque_types::SecretBytes& sealed,
                     std::span<const std::uint8_t, kStandardNonceLength> nonce);

 private:
  explicit Opener(std::unique_ptr<PreparedKey::State> state);
  std::unique_ptr<PreparedKey::State> state_;
};

// Opens with a nonce of any non-zero length (a nonce that is not 12 bytes
// goes through GHASH to form the pre-counter block), preparing the key from
// `raw_key` for this one call. Same failures as PreparedKey::open.
std::optional<zq_opaque_types::SecretBytes> open_with_raw_key(
    std::span<const std::uint8_t> raw_key, std::span<const std::uint8_t> ciphertext_and_tag,
    std::span<const std::uint8_t> nonce);

}  // namespace zq_crypto::aes_gcm
