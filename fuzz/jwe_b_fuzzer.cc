// The JWE-B reader on any text (first byte 0), the sealing of the rest as
// plaintext (first byte 1), and the reader on a long text (first byte 2):
// the rest with each "@" replaced by 8,000 base64url symbols. A blob that
// reads writes out to a text that reads back to the same blob, and opens or
// fails with a fixed key; reading for opening from a view and from a buffer
// handed over (which decodes a long plain "data" in place) come out the
// same, errors and their positions included; a sealed plaintext opens to
// itself after its blob went through text.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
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

// Reading for opening from a view and from a buffer come out the same.
void check_both_readings_for_opening(std::string_view text) {
  auto from_view = JweB::from_json_for_opening(text);
  auto from_buffer =
      JweB::from_json_for_opening(zq_opaque_types::SecretBytes(text.begin(), text.end()));
  zq_fuzz::check(from_view.has_value() == from_buffer.has_value(),
                 "both readings for opening succeed or fail");
  if (!from_view) {
    zq_fuzz::check(from_view.error().to_string() == from_buffer.error().to_string(),
                   "both readings for opening fail alike");
    return;
  }
  zq_fuzz::check(from_view->header == from_buffer->header,
                 "both readings for opening read one header");
  zq_fuzz::check(from_view->data.has_value() == from_buffer->data.has_value() &&
                     (!from_view->data || *from_view->data == *from_buffer->data),
                 "both readings for opening read the same data");
}

// The text with each "@" replaced by long base64url text (whose bytes hold
// line breaks and quotes).
std::string with_long_data(std::string_view text) {
  static const std::string symbols = [] {
    std::vector<std::uint8_t> bytes(6000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return zq_encoding::base64url<std::string>(bytes);
  }();
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += symbols;
    } else {
      out += c;
    }
  }
  return out;
}

void read_and_write(std::string_view text) {
  check_both_readings_for_opening(text);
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
  const auto input = zq_fuzz::select(data, size, 3);
  if (!input.valid) return 0;
  if (input.choice == 0) {
    read_and_write(input.rest);
  } else if (input.choice == 1) {
    seal_and_open(input.rest);
  } else {
    read_and_write(with_long_data(input.rest));
  }
  return 0;
}
