/*
 * Reads the master unlock key from a JWK and derives sub-keys from it. Each derive method fixes
 * one sub-key type and goes through the shared derive, which takes its HKDF info text from label;
 * nothing is cached, so each call computes its key anew. For one master key the label is the only
 * input that differs between types, so distinct labels are what keep the sub-keys apart.
 */
#include "zq-crypto/muk.h"

#include <array>
#include <span>

#include "zq-crypto/kdf.h"

namespace zq_crypto::muk {

// The text feeds the derivation and also becomes the key id, so changing one gives a different key
// under a different id, and data sealed with the old key no longer opens.
std::string_view label(SubkeyType type) {
  switch (type) {
    case SubkeyType::SrpX:
      return "srpxkey";
    case SubkeyType::AccountResources:
      return "accountresourceskey";
    case SubkeyType::SearchWeights:
      return "searchweightskey";
    case SubkeyType::ShareItemSettings:
      return "shareitemsettingskey";
    case SubkeyType::ConfirmationSigner:
      return "confirmationsigner";
    case SubkeyType::UrlAutofillParent:
      return "q4x_autofill_parent_key";
  }
  return {};
}

std::expected<aes_key::AesKey, Error> derive(SubkeyType type, const Muk& muk) {
  const std::string_view info = label(type);
  const zq_opaque_types::SecretBytes okm =
      kdf::hkdf256(muk.key().key_bytes(),
                   std::span(reinterpret_cast<const std::uint8_t*>(info.data()), info.size()), {});
  return aes_key::AesKey::create(jwk::KeyAlgorithm::A256Gcm, keys::KeyId::from_cow(info), okm);
}

std::expected<Muk, Error> Muk::new_from_jwk(jwk::Jwk jwk) {
  auto key = aes_key::AesKey::from_jwk(std::move(jwk));
  if (!key) return std::unexpected(std::move(key.error()));
  return Muk(std::move(*key));
}

std::expected<aes_key::AesKey, Error> Muk::derive_srp_x_key() const {
  return derive(SubkeyType::SrpX, *this);
}
std::expected<aes_key::AesKey, Error> Muk::derive_account_resources_key() const {
  return derive(SubkeyType::AccountResources, *this);
}
std::expected<aes_key::AesKey, Error> Muk::derive_search_weights_key() const {
  return derive(SubkeyType::SearchWeights, *this);
}
std::expected<aes_key::AesKey, Error> Muk::derive_share_item_settings_key() const {
  return derive(SubkeyType::ShareItemSettings, *this);
}
std::expected<aes_key::AesKey, Error> Muk::derive_url_autofill_parent_key() const {
  return derive(SubkeyType::UrlAutofillParent, *this);
}

}  // namespace zq_crypto::muk
