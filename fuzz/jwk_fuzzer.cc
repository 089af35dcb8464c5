// The JSON Web Key readers on any text, the first byte choosing the record:
// a symmetric key, an RSA or P-256 private key, or an RSA or P-256 public
// key. A symmetric key that reads writes out to a record that reads back to
// the same text; private keys that read are built into keys.

#include <string>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "fuzz/fuzz_support.h"
#include "zq-crypto/aes_key.h"
#include "zq-crypto/ec.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/rsa.h"

namespace jwk = zq_crypto::jwk;

namespace {

void symmetric(std::string_view text) {
  auto key = jwk::Jwk::from_json(text);
  if (!key) return;
  const std::string written = zq_json::to_string(key->serialize());
  auto again = jwk::Jwk::from_json(written);
  zq_fuzz::check(again.has_value(), "a written symmetric JWK reads");
  zq_fuzz::check(zq_json::to_string(again->serialize()) == written,
                 "a written symmetric JWK reads back to the same record");
  (void)zq_crypto::aes_key::AesKey::from_jwk(std::move(*key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = zq_fuzz::select(data, size, 5);
  if (!input.valid) return 0;
  switch (input.choice) {
    case 0:
      symmetric(input.rest);
      break;
    case 1:
      if (auto key = jwk::JwkRsa::from_json(zq_fuzz::bytes_of(input.rest))) {
        (void)zq_crypto::rsa::RsaKeyPair::from_jwk(std::move(*key));
      }
      break;
    case 2:
      if (auto key = jwk::JwkEc::from_json(zq_fuzz::bytes_of(input.rest))) {
        (void)zq_crypto::ec::EcdsaKeyPair::try_from(std::move(*key));
      }
      break;
    case 3:
      (void)zq_json::from_text(input.rest, jwk::JwkRsaPublicKey::deserialize);
      break;
    default:
      (void)zq_json::from_text(input.rest, jwk::JwkEcPublicKey::deserialize_optional);
      break;
  }
  return 0;
}
