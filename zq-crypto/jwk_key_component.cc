#include "zq-crypto/jwk_key_component.h"

#include "foundation/zq-encoding/encoding.h"

namespace zq_crypto::jwk {

std::expected<JwkKeyComponent, Error> JwkKeyComponent::try_from(std::string_view text) {
  auto bytes = zq_encoding::from_base64url<zq_opaque_types::SecretBytes>(text);
  if (!bytes) return std::unexpected(Error(Error::Kind::JwkBadEncoding));
  return JwkKeyComponent(std::move(*bytes));
}

std::string JwkKeyComponent::into_text() && {
  std::string text = zq_encoding::base64url(bytes_);
  zq_opaque_types::SecretBytes().swap(bytes_);
  return text;
}

}  // namespace zq_crypto::jwk
