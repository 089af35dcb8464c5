/*
 * Turns base64url text into the bytes of a key component and back: deserialize takes a JSON string
 * through try_from, and into_text encodes with text before it empties the component.
 */
#include "zq-crypto/jwk_key_component.h"

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"

namespace zq_crypto::jwk {

std::expected<JwkKeyComponent, Error> JwkKeyComponent::try_from(std::string_view text) {
  auto bytes = zq_encoding::from_base64url<zq_opaque_types::SecretBytes>(text);
  // The one error kind covers whatever the decoder refuses, so callers learn that the text is bad
  // but not where.
  if (!bytes) return std::unexpected(Error(Error::Kind::JwkBadEncoding));
  return JwkKeyComponent(std::move(*bytes));
}

std::expected<JwkKeyComponent, zq_json::Error> JwkKeyComponent::deserialize(
    zq_json::Reader& reader) {
  auto text = zq_json::read_borrowed_str(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  auto component = try_from(*text);
  if (!component)
    return std::unexpected(reader.locate(zq_json::Error::custom(component.error().log_text())));
  return std::move(*component);
}

zq_opaque_types::OpaqueString JwkKeyComponent::text() const {
  return zq_encoding::base64url(bytes_);
}

zq_opaque_types::OpaqueString JwkKeyComponent::into_text() && {
  zq_opaque_types::OpaqueString encoded = text();
  // The swap leaves this component empty, and the old buffer is released with the temporary at the
  // end of the statement. It must follow text(), which reads the bytes.
  zq_opaque_types::SecretBytes().swap(bytes_);
  return encoded;
}

}  // namespace zq_crypto::jwk
