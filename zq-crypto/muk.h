#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zq-crypto/aes_key.h"
#include "zq-crypto/error.h"
#include "zq-crypto/jwk.h"

namespace zq_crypto::muk {

// Parameters of a password-derived master unlock key. Nothing in this
// library sets them; a key read from a JWK has none.
struct MukDerivationParams {
  std::string alg;
  std::string salt;
};

// The sub-keys derived from the master unlock key, each named by its HKDF
// info label.
enum class SubkeyType : std::uint8_t {
  SrpX,
  AccountResources,
  SearchWeights,
  ShareItemSettings,
  ConfirmationSigner,
  UrlAutofillParent,
};

// The HKDF info label of a sub-key, e.g. "searchweightskey".
std::string_view label(SubkeyType type);

// The master unlock key: an A256GCM AesKey (its id, in practice "mp", comes
// from the JWK). Copies hold their own copy of the key bytes; all are wiped
// on release.
class Muk {
 public:
  // The key from a symmetric JWK (see AesKey::from_jwk for the checks). The
  // JWK is consumed and its key bytes wiped, whatever the result.
  static std::expected<Muk, Error> new_from_jwk(jwk::Jwk jwk);

  const aes_key::AesKey& key() const { return key_; }
  const std::optional<MukDerivationParams>& derivation() const { return derivation_; }

  std::expected<aes_key::AesKey, Error> derive_srp_x_key() const;
  std::expected<aes_key::AesKey, Error> derive_account_resources_key() const;
  std::expected<aes_key::AesKey, Error> derive_search_weights_key() const;
  std::expected<aes_key::AesKey, Error> derive_share_item_settings_key() const;
  std::expected<aes_key::AesKey, Error> derive_url_autofill_parent_key() const;

 private:
  explicit Muk(aes_key::AesKey key) : key_(std::move(key)) {}

  aes_key::AesKey key_;
  std::optional<MukDerivationParams> derivation_;
};

// HKDF-SHA256 of the MUK's key bytes with the type's label as info and an
// empty salt, as an A256GCM key whose id is the label.
std::expected<aes_key::AesKey, Error> derive(SubkeyType type, const Muk& muk);

}  // namespace zq_crypto::muk
