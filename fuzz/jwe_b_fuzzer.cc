// The JWE-B reader on any text (first byte 0), and the sealing of the rest
// as plaintext (first byte 1). A blob that reads writes out to a text that
// reads back to the same blob, and opens or fails with a fixed key; a
// sealed plaintext opens to itself after its blob went through text.

#include <algorithm>
#include <array>

#include "fuzz/fuzz_support.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/jwe_b.h"

namespace {

using zq_crypto::aes_key::AesKey;
using zq_crypto::jwe_b::JweB;

const AesKey& fixed_key() {
  static const AesKey key = [] {
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    return AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm,
                          zq_crypto::keys::KeyId::from_cow("fuzzkey"), bytes)
        .value();
  }();
  return key;
}

void read_and_write(std::string_view text) {
  auto blob = JweB::from_json(text);
  if (!blob) return;
  auto written = blob->to_json();
  zq_fuzz::check(written.has_value(), "a blob that reads writes out");
  auto again = JweB::from_json(*written);
  zq_fuzz::check(again.has_value() && *again == *blob, "a written blob reads back to itself");
  (void)fixed_key().decrypt_jwe_b(*blob);
}

void seal_and_open(std::string_view plaintext) {
  auto blob = fixed_key().encrypt(zq_fuzz::bytes_of(plaintext));
  zq_fuzz::check(blob.has_value(), "any plaintext seals");
  auto text = blob->to_json();
  zq_fuzz::check(text.has_value(), "a sealed blob writes out");
  auto again = JweB::from_json(*text);
  zq_fuzz::check(again.has_value(), "a sealed blob reads back");
  auto opened = fixed_key().decrypt_jwe_b(*again);
  zq_fuzz::check(opened.has_value() && std::ranges::equal(*opened, zq_fuzz::bytes_of(plaintext)),
                 "a sealed plaintext opens to itself");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = zq_fuzz::select(data, size, 2);
  if (!input.valid) return 0;
  if (input.choice == 0) {
    read_and_write(input.rest);
  } else {
    seal_and_open(input.rest);
  }
  return 0;
}
