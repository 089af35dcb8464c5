// The text encodings on any text: every decoder either fails or gives bytes
// that the matching encoder writes to a text decoding to the same bytes;
// every byte string survives encoding and decoding. Base64 decodes the same
// by the fastest and the scalar path, and into the buffer of its own text.

#include <algorithm>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "fuzz/fuzz_support.h"
#include "zq-totp/base32.h"

namespace {

using zq_encoding::Base64Path;
using zq_encoding::DecodeError;
using zq_encoding::Decoder;

// Asks for the decoded size first and decodes into a buffer of exactly that size. An error from
// either step is returned as it is, so callers can compare failures as well as bytes.
std::expected<zq_encoding::Bytes, DecodeError> decode_by(Decoder decoder, Base64Path path,
                                                         std::string_view text) {
  auto size = zq_encoding::decoded_size(decoder, text);
  if (!size) return std::unexpected(size.error());
  zq_encoding::Bytes out(*size);
  auto decoded = zq_encoding::decode_into(decoder, text, out, path);
  if (!decoded) return std::unexpected(decoded.error());
  return out;
}

void check_base64_paths(Decoder decoder, std::string_view text) {
  const auto fastest = decode_by(decoder, Base64Path::Fastest, text);
  // Equality covers both outcomes: the paths must give the same bytes or fail with the same error.
  zq_fuzz::check(fastest == decode_by(decoder, Base64Path::Scalar, text),
                 "the fastest and the scalar base64 paths agree");
  if (!fastest) return;
  // Decoding in place overwrites the text, so it works on a copy and leaves the fuzzer's input
  // alone.
  std::vector<char> own(text.begin(), text.end());
  const std::string_view in_place(own.data(), own.size());
  // Input and output start at the same address, so the decoder must not overwrite characters that
  // it has yet to read.
  auto* front = reinterpret_cast<std::uint8_t*>(own.data());
  // The comparison runs only after decoding has succeeded, when the front of the buffer holds
  // bytes instead of text.
  zq_fuzz::check(zq_encoding::decode_into(decoder, in_place, std::span(front, fastest->size())) &&
                     std::equal(fastest->begin(), fastest->end(), front),
                 "base64 decodes into the buffer of its own text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace enc = zq_encoding;
  const std::string_view text = zq_fuzz::text_of(data, size);
  // The same input serves twice, as text to decode and as raw bytes to encode.
  const auto bytes = zq_fuzz::bytes_of(text);

  (void)enc::from_hex(text);

  // Compares bytes and not texts, so an accepted text may differ from what the encoder would
  // write.
  if (auto decoded = enc::from_base32(text)) {
    auto again = enc::from_base32(enc::base32(*decoded).view());
    zq_fuzz::check(again && *again == *decoded, "base32 of decoded bytes decodes to them");
  }
  // Runs on every input, since any bytes can be encoded; here a failure to decode is itself an
  // error.
  auto base32 = enc::from_base32(enc::base32(bytes).view());
  zq_fuzz::check(base32 && std::ranges::equal(*base32, bytes), "bytes survive base32");

  if (auto decoded = enc::from_base64url(text)) {
    auto again = enc::from_base64url(enc::base64url(*decoded).view());
    zq_fuzz::check(again && *again == *decoded, "base64url of decoded bytes decodes to them");
  }
  auto base64url = enc::from_base64url(enc::base64url(bytes).view());
  zq_fuzz::check(base64url && std::ranges::equal(*base64url, bytes), "bytes survive base64url");

  auto padded = enc::from_base64(text);
  // Checked in one direction only: text accepted without padding must also read as ordinary
  // base64, with the same bytes.
  if (auto unpadded = enc::from_base64_unpadded(text)) {
    zq_fuzz::check(padded && *padded == *unpadded, "unpadded base64 also reads as base64");
  }

  check_base64_paths(Decoder::Base64, text);
  check_base64_paths(Decoder::Base64Url, text);

  (void)zq_totp::base32::decode(text);
  return 0;
}
