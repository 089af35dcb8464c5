// The text encodings on any text: every decoder either fails or gives bytes
// that the matching encoder writes to a text decoding to the same bytes;
// every byte string survives encoding and decoding.

#include <algorithm>

#include "foundation/zq-encoding/encoding.h"
#include "fuzz/fuzz_support.h"
#include "zq-totp/base32.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace enc = zq_encoding;
  const std::string_view text = zq_fuzz::text_of(data, size);
  const auto bytes = zq_fuzz::bytes_of(text);

  (void)enc::from_hex(text);

  if (auto decoded = enc::from_base32(text)) {
    auto again = enc::from_base32(enc::base32(*decoded).view());
    zq_fuzz::check(again && *again == *decoded, "base32 of decoded bytes decodes to them");
  }
  auto base32 = enc::from_base32(enc::base32(bytes).view());
  zq_fuzz::check(base32 && std::ranges::equal(*base32, bytes), "bytes survive base32");

  if (auto decoded = enc::from_base64url(text)) {
    auto again = enc::from_base64url(enc::base64url(*decoded).view());
    zq_fuzz::check(again && *again == *decoded, "base64url of decoded bytes decodes to them");
  }
  auto base64url = enc::from_base64url(enc::base64url(bytes).view());
  zq_fuzz::check(base64url && std::ranges::equal(*base64url, bytes), "bytes survive base64url");

  auto padded = enc::from_base64(text);
  if (auto unpadded = enc::from_base64_unpadded(text)) {
    zq_fuzz::check(padded && *padded == *unpadded, "unpadded base64 also reads as base64");
  }

  (void)zq_totp::base32::decode(text);
  return 0;
}
