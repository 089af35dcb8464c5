// Keysets and vault keys whose decrypted contents are malformed, truncated or
// inconsistent: each must give its error (or, for a vault key, a failed
// vault), never a crash. The contents are sealed here with the library's own
// AES-GCM and OpenSSL's RSA-OAEP, around keys from fixtures/rsa_ec.json.

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/unreachable/unreachable.h"
#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/keychain.h"
#include "zq-crypto/tests/keychain_fixtures.h"

namespace zq_crypto::keychain {
namespace {

using keyset::EncryptedKeyset;
using testing::base64url_bytes;
using testing::bytes_of;
using testing::component;
using testing::load_fixture;
using VaultId = zq_uuid::Uuid<zq_uuid::Vault>;

// Serves as the keyset's uuid and as the key id of its default keys, and is the kid by which a
// wrapped vault key finds the keyset. These must agree for the unedited contents to unlock.
constexpr std::string_view kKeysetId = "synthetic keyset";

// Shares its name with the namespace used in keys::KeyId. Both work here because name lookup
// before :: ignores functions.
const nlohmann::json& keys() {
  static const nlohmann::json keys = load_fixture("rsa_ec.json");
  return keys;
}

// A256GCM needs exactly 32 bytes. The two fills differ, so a blob sealed with one key does not
// open with the other.
const std::vector<std::uint8_t> kSymKeyBytes(32, 0x5a);
const std::vector<std::uint8_t> kMukBytes(32, 0x17);

// nlohmann::json makes an object of a list whose elements are all pairs starting with a string.
// The inner list under key_ops holds plain strings, so it becomes an array.
nlohmann::json oct_jwk(std::string_view kid, std::span<const std::uint8_t> key) {
  return {{"kty", "oct"},     {"kid", kid},
          {"alg", "A256GCM"}, {"k", zq_encoding::base64url<std::string>(key)},
          {"ext", true},      {"key_ops", {"encrypt", "decrypt"}}};
}

// Takes a copy, since the fixture is const and shared, and replaces its kid with the keyset's id.
nlohmann::json rsa_jwk() {
  auto jwk = keys()["rsa"]["jwk_oaep"];
  jwk["kid"] = kKeysetId;
  return jwk;
}

// Built from fixed bytes, so the MUK that seals a keyset in personal_keyset and the one made later
// to unlock it are interchangeable. The kid is "mp", the id that marks a personal keyset's
// wrapper.
muk::Muk make_muk() {
  return muk::Muk::new_from_jwk(jwk::Jwk::from_json(oct_jwk("mp", kMukBytes).dump()).value())
      .value();
}

// Plaintexts of a personal keyset; each is sealed as the service would.
struct Contents {
  // The contents are kept as text, not as JSON values, so a case can also store something that
  // does not parse.
  std::string sym_key = oct_jwk(kKeysetId, kSymKeyBytes).dump();
  std::string rsa_key = rsa_jwk().dump();
  // Without a value the keyset is built with no signing key at all, which is different from one
  // whose contents are empty.
  std::optional<std::string> signing_key = keys()["ec"]["other_jwk"].dump();
  // The key id under which the private keys are sealed.
  std::string sealing_kid = std::string(kKeysetId);
};

// Seals whatever the contents hold without checking it, so the blobs always decrypt to exactly
// that text and a fault shows only once the library reads it.
EncryptedKeyset personal_keyset(const Contents& contents) {
  auto muk = make_muk();
  // Made from kSymKeyBytes and not from contents.sym_key. Editing that JWK therefore does not
  // change the key that seals the private keys, and a valid JWK with another kid fails only when
  // the private key is opened.
  auto sym_key = aes_key::AesKey::create(jwk::KeyAlgorithm::A256Gcm,
                                         keys::KeyId::from_cow(contents.sealing_kid), kSymKeyBytes)
                     .value();
  std::optional<jwe_b::JweB> enc_spri_key;
  if (contents.signing_key) enc_spri_key = sym_key.encrypt(bytes_of(*contents.signing_key)).value();
  // The public half comes from the fixture whatever contents.rsa_key says, so edits to the private
  // key leave it unchanged.
  const auto& rsa = keys()["rsa"]["jwk_oaep"];
  return EncryptedKeyset{
      .uuid = zq_uuid::Uuid<zq_uuid::Keyset>(kKeysetId),
      .encrypted_by = keys::KeyId::mp(),
      .sn = 1,
      .enc_pri_key = sym_key.encrypt(bytes_of(contents.rsa_key)).value(),
      .enc_sym_key = muk.key().encrypt(bytes_of(contents.sym_key)).value(),
      .pub_key = {.kty = jwk::KeyType::Rsa,
                  .kid = keys::KeyId::from_cow(kKeysetId),
                  .alg = jwk::KeyAlgorithm::RsaOaep,
                  .e = component(rsa["e"]),
                  .n = component(rsa["n"]),
                  .ext = std::nullopt,
                  .key_ops = std::nullopt},
      .enc_spri_key = std::move(enc_spri_key),
      .spub_key = std::nullopt,
  };
}

// RSA-OAEP (SHA-1) of `plaintext` to the fixture key, as a vault key's JWE-B text.
std::string wrapped_vault_key(std::string_view plaintext) {
  // Uses OpenSSL directly, with only the public components of the key. OAEP with SHA-1 takes at
  // most the modulus length less 42 bytes of plaintext: a 2048-bit key would allow 256 - 42 = 214.
  const auto& jwk = keys()["rsa"]["jwk_oaep"];
  auto n = base64url_bytes(jwk["n"]);
  auto e = base64url_bytes(jwk["e"]);
  // BN_bin2bn reads big-endian bytes, which is also the order JWK uses for n and e.
  BIGNUM* bn_n = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, bn_n);
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, bn_e);
  // The builder refers to the pushed BIGNUMs until this call has produced the parameters, so they
  // must not be freed earlier.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* import = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(import);
  EVP_PKEY_fromdata(import, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_encrypt_init(ctx);
  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
  // The JWE name RSA-OAEP, written to enc below, stands for SHA-1; SHA-256 goes by RSA-OAEP-256.
  // The digest and that name must change together.
  EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
  // An RSA ciphertext is as long as the modulus.
  std::vector<std::uint8_t> data(n.size());
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  std::size_t length = data.size();
  const bool sealed = EVP_PKEY_encrypt(ctx, data.data(), &length, bytes_of(plaintext).data(),
                                       plaintext.size()) == 1;
  // Everything is freed before the result is looked at, so the throw below leaks nothing.
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(import);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  BN_free(bn_e);
  BN_free(bn_n);
  if (!sealed) throw std::runtime_error("RSA-OAEP encryption failed");
  data.resize(length);
  // The kid selects the keyset whose RSA key unwraps the data, so it must be the id that
  // personal_keyset uses.
  return nlohmann::json{{"cty", "q4+jwk+json"},
                        {"kid", kKeysetId},
                        {"enc", "RSA-OAEP"},
                        {"data", zq_encoding::base64url<std::string>(data)}}
      .dump();
}

// Passes no vault keys, so the text describes the keyset alone. An InternalError is not caught
// here and reaches the caller.
std::string unlock_error(const Contents& contents) {
  const std::vector<EncryptedKeyset> keysets = {personal_keyset(contents)};
  auto result = Keychain::unlock_with_muk(make_muk(), keysets, {});
  return result ? "(unlocked)" : std::string(result.error().log_text().view());
}

// The input must be valid JSON, as parse throws otherwise. Cases that need broken syntax assign
// the text directly.
std::string edited(std::string json, const std::function<void(nlohmann::json&)>& edit) {
  auto value = nlohmann::json::parse(json);
  edit(value);
  return value.dump();
}

TEST(KeysetContents, MalformedKeysGiveTheirErrors) {
  // Source of the truncated texts. The cases capture it by reference, so it must outlive them.
  const Contents valid;
  // Expected where the text is valid JSON but a member is missing or has the wrong form. Syntax
  // errors instead carry the reader's own diagnostics, which are matched by prefix only.
  const std::string redacted = "JsonError(<redacted json data error>)";
  struct Case {
    std::string name;
    std::function<void(Contents&)> edit;
    std::string error;  // a whole text, or a prefix ending in "(" for reader diagnostics
  };
  // The inner lambda copies edit, because the parameter is gone by the time the case runs.
  auto set_sym = [](std::function<void(nlohmann::json&)> edit) {
    return [edit](Contents& c) { c.sym_key = edited(c.sym_key, edit); };
  };
  auto set_rsa = [](std::function<void(nlohmann::json&)> edit) {
    return [edit](Contents& c) { c.rsa_key = edited(c.rsa_key, edit); };
  };
  // Dereferences the optional, so it needs contents that still have a signing key; the default
  // ones do.
  auto set_ec = [](std::function<void(nlohmann::json&)> edit) {
    return [edit](Contents& c) { c.signing_key = edited(*c.signing_key, edit); };
  };
  const std::string sym_kid = "Uuid(" + std::string(kKeysetId) + ")";
  // Grouped in the order the library forms the keys: symmetric, RSA, signing. A case keeps the
  // contents before its own valid, so its fault is the first one met. The 16-byte key is 22
  // characters: 132 bits, of which 128 are the key and the spare four are zero because 'A' is
  // zero. The truncated modulus keeps 300 characters, 225 bytes or 1800 bits, and so fails on
  // size, as the 1024-bit key does.
  const std::vector<Case> cases = {
      {"valid", [](Contents&) {}, "(unlocked)"},
      {"no signing key", [](Contents& c) { c.signing_key.reset(); }, "(unlocked)"},
      // The symmetric key.
      {"symmetric key not JSON", [](Contents& c) { c.sym_key = "oct"; },
       "FormingSymmetricKey(JsonError("},
      {"symmetric key truncated", [&](Contents& c) { c.sym_key = valid.sym_key.substr(0, 30); },
       "FormingSymmetricKey(JsonError("},
      {"symmetric key empty", [](Contents& c) { c.sym_key = ""; },
       "FormingSymmetricKey(JsonError("},
      {"symmetric key without kid", set_sym([](auto& j) { j.erase("kid"); }),
       "FormingSymmetricKey(" + redacted + ")"},
      {"symmetric key not base64url", set_sym([](auto& j) { j["k"] = "a+b/"; }),
       "FormingSymmetricKey(" + redacted + ")"},
      {"symmetric key without k", set_sym([](auto& j) { j.erase("k"); }),
       "FormingSymmetricKey(SymmetricKeyBadFields(" + sym_kid + "))"},
      {"symmetric key without alg", set_sym([](auto& j) { j.erase("alg"); }),
       "FormingSymmetricKey(SymmetricKeyBadFields(" + sym_kid + "))"},
      {"symmetric key of 16 bytes", set_sym([](auto& j) { j["k"] = std::string(22, 'A'); }),
       "FormingSymmetricKey(SymmetricKeyConstructionParam)"},
      {"symmetric key for RSA", set_sym([](auto& j) { j["alg"] = "RSA-OAEP"; }),
       "FormingSymmetricKey(WrongKeyType(Oct))"},
      {"symmetric key with another id", set_sym([](auto& j) { j["kid"] = "other"; }),
       "DecryptingPrivateKey(SymmetricKeyBadFields(Uuid(other)))"},
      // The RSA private key.
      {"RSA key not JSON", [](Contents& c) { c.rsa_key = "RSA"; }, "FormingRsaKey(JsonError("},
      {"RSA key truncated", [&](Contents& c) { c.rsa_key = valid.rsa_key.substr(0, 200); },
       "FormingRsaKey(JsonError("},
      {"RSA key without qi", set_rsa([](auto& j) { j.erase("qi"); }),
       "FormingRsaKey(" + redacted + ")"},
      {"RSA key component not a string", set_rsa([](auto& j) { j["n"] = 7; }),
       "FormingRsaKey(" + redacted + ")"},
      {"RSA key with inconsistent CRT values",
       set_rsa([](auto& j) { std::swap(j["dp"], j["dq"]); }),
       "FormingRsaKey(RsaInvalidPublicKey(InconsistentComponents))"},
      {"RSA key with a truncated modulus",
       set_rsa([](auto& j) { j["n"] = j["n"].template get<std::string>().substr(0, 300); }),
       "FormingRsaKey(RsaInvalidPublicKey(TooSmall))"},
      {"RSA key of 1024 bits", set_rsa([](auto& j) {
         // The assignment replaces the whole JWK, including the kid set by rsa_jwk, so the
         // keyset's id has to be put back.
         j = keys()["rsa"]["jwk_1024"];
         j["kid"] = kKeysetId;
       }),
       "FormingRsaKey(RsaInvalidPublicKey(TooSmall))"},
      {"RSA key for AES", set_rsa([](auto& j) { j["alg"] = "A256GCM"; }),
       "FormingRsaKey(WrongKeyType(RSA))"},
      // The signing key.
      {"signing key not JSON", [](Contents& c) { c.signing_key = "EC"; },
       "FormingSigningKey(JwkBadEncoding)"},
      {"signing key without d", set_ec([](auto& j) { j.erase("d"); }),
       "FormingSigningKey(JwkBadEncoding)"},
      {"signing key on P-384", set_ec([](auto& j) { j["crv"] = "P-384"; }),
       "FormingSigningKey(JwkBadEncoding)"},
      {"signing key of type RSA", set_ec([](auto& j) { j["kty"] = "RSA"; }),
       "FormingSigningKey(UnknownCurve)"},
      {"signing key without y", set_ec([](auto& j) { j.erase("y"); }),
       "FormingSigningKey(BadEcKeyFields)"},
      {"signing key with the scalar of another key",
       set_ec([](auto& j) { j["d"] = keys()["ec"]["jwk_short_x"]["d"]; }),
       "FormingSigningKey(BadEcKeyFields)"},
      {"signing key only for verifying",
       set_ec([](auto& j) { j["key_ops"] = nlohmann::json::array({"verify"}); }),
       "FormingSigningKey(KeyOperationNotAllowed(Sign))"},
  };
  // Starts from new default contents each time, so the edits do not add up.
  for (const auto& c : cases) {
    Contents contents;
    c.edit(contents);
    const std::string error = unlock_error(contents);
    // A trailing "(" marks an expected prefix. The full texts end in ")" or in no bracket, so the
    // two kinds cannot be confused.
    if (c.error.ends_with("(")) {
      EXPECT_TRUE(error.starts_with(c.error)) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, c.error) << c.name;
    }
  }
}

TEST(KeysetContents, MarkerKeyIdAsKeysetIdEndsTheOperation) {
  Contents contents;
  // Both ids change together. The private key blob then carries the same id as the symmetric key,
  // so the mismatch seen in the "another id" case does not arise and the marker itself is what
  // stops the unlock.
  contents.sym_key = oct_jwk("mp", kSymKeyBytes).dump();
  contents.sealing_kid = "mp";
  try {
    unlock_error(contents);
    // Reached only if the unlock returns, whether with a keychain or with an error; both count as
    // failures here.
    FAIL() << "unlocked";
  } catch (const zq_unreachable::InternalError& error) {
    // STREQ compares the characters, as what() returns a C string whose pointer would never equal
    // the literal's.
    EXPECT_STREQ(error.what(),
                 "internal error: entered unreachable code: marker key ids should not be used as "
                 "UUIDs");
  }
}

TEST(KeysetContents, VaultKeysThatDoNotFormAKeyAreListedAsFailed) {
  // One valid keyset serves all the cases, since only the vault keys vary.
  const std::vector<EncryptedKeyset> keysets = {personal_keyset(Contents{})};
  const std::string good = oct_jwk("vault key", kSymKeyBytes).dump();
  // These are plaintexts, wrapped correctly in the loop below. Decryption therefore succeeds and
  // the fault is found when the key is formed, later than in the keychain tests that damage the
  // blob. The truncated one lacks just its closing brace.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not JSON", "vault key"},
      {"truncated", good.substr(0, good.size() - 1)},
      {"without k", edited(good, [](auto& j) { j.erase("k"); })},
      {"of 31 bytes", edited(good,
                             [](auto& j) {
                               // One byte short of the 32 that A256GCM needs.
                               j["k"] = zq_encoding::base64url<std::string>(
                                   std::vector<std::uint8_t>(31, 1));
                             })},
      {"for RSA", edited(good, [](auto& j) { j["alg"] = "RSA-OAEP-256"; })},
  };
  const VaultId vault("vault");
  for (const auto& [name, plaintext] : cases) {
    // A key that does not form costs its vault only: the unlock must still succeed.
    const std::vector<EncryptedVaultKey> vault_keys = {{wrapped_vault_key(plaintext), vault}};
    auto result = Keychain::unlock_with_muk(make_muk(), keysets, vault_keys);
    ASSERT_TRUE(result.has_value()) << name << ": " << result.error().log_text().view();
    EXPECT_EQ(result->failed_vaults, std::vector<VaultId>{vault}) << name;
  }
  // The unedited key goes through the same wrapping and opens, which shows that the failures above
  // come from the edits and not from the helper.
  const std::vector<EncryptedVaultKey> vault_keys = {{wrapped_vault_key(good), vault}};
  auto result = Keychain::unlock_with_muk(make_muk(), keysets, vault_keys);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->failed_vaults.empty());
  // The id is the kid inside the wrapped JWK, not the vault's uuid and not the kid on the outer
  // blob, which names the keyset.
  EXPECT_EQ(result->keychain.get_vault_encryption_key(vault)->get().kid().uuid_text(), "vault key");
}

}  // namespace
}  // namespace zq_crypto::keychain
