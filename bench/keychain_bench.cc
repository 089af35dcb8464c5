// Unlocking a keychain from one keyset sealed with the MUK and unwrapping one
// vault key, next to the raw OpenSSL work that the unlock cannot avoid on
// the same data in the same run: the AES-256-GCM openings of the keyset's
// symmetric and private keys, importing the RSA key from its components and
// the RSA-OAEP decryption of the vault key (and, with a signing key, its
// opening, import and key-pair check). The ratio shows what JSON, the
// component checks, the MUK sub-keys and the maps add.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/keychain.h"

namespace {

using zq_crypto::aes_key::AesKey;
using zq_crypto::keychain::EncryptedVaultKey;
using zq_crypto::keychain::Keychain;
using zq_crypto::keychain::keyset::EncryptedKeyset;
using Bytes = std::vector<std::uint8_t>;

// One id serves as the keyset's uuid and as the kid of its keys, and the wrapped vault key names
// it too, which ties the vault key to this keyset.
constexpr const char* kKeysetId = "bench-keyset";

// An ordinary function, unlike assert, so the OpenSSL calls passed as its condition run in every
// build.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Returns a view, not a copy; the string has to outlive its use.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// OpenSSL allocates the number because bn starts as null, and it is freed here after the copy. The
// bytes are big-endian without leading zeros: a public exponent of 65537 becomes the three bytes
// 01 00 01.
Bytes bn_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  require(EVP_PKEY_get_bn_param(key, name, &bn) == 1, "key parameter");
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, bytes.data());
  BN_free(bn);
  return bytes;
}

// The base64url alphabet has no quotation mark or backslash, so the result can be pasted into JSON
// text without escaping.
std::string b64(const Bytes& bytes) { return zq_encoding::base64url<std::string>(bytes); }

// Everything the unlock reads, and the same data pre-decoded for the raw run.
struct Account {
  // Must stay equal to the bytes in muk(), since the keyset is sealed with this copy and unlocked
  // with that one.
  Bytes muk_bytes = Bytes(32, 0x11);
  // Sealed under the MUK, and itself seals the private keys; the raw run uses it directly instead
  // of reading it from the opened JSON.
  Bytes sym_key_bytes = Bytes(32, 0x22);
  // RSA components in JWK order: n, e, d, p, q, dp, dq, qi.
  std::array<Bytes, 8> rsa_components;
  // Stay empty when the account has no signing key.
  Bytes ec_private, ec_public;
  std::string sym_key_json, rsa_json, ec_json;
  std::vector<EncryptedKeyset> keysets;
  std::vector<EncryptedVaultKey> vault_keys;
  // The same bytes that vault_keys carries as base64url, kept decoded for oaep_decrypt.
  Bytes vault_key_ciphertext;

  // Builds the chain from the inside out: key texts first, then the symmetric key sealed by the
  // MUK, the private keys sealed by the symmetric key, and the vault key wrapped to the RSA key.
  explicit Account(bool with_signing_key) {
    EVP_PKEY* rsa = EVP_RSA_gen(2048);
    require(rsa != nullptr, "RSA key");
    // The position links this list, jwk_names and the list in import_rsa: index 3 is the first
    // prime here and "p" in the JWK. Reordering one list alone would mislabel components.
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                           OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                           OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    for (std::size_t i = 0; i < 8; ++i) rsa_components[i] = bn_param(rsa, names[i]);
    const char* jwk_names[] = {"n", "e", "d", "p", "q", "dp", "dq", "qi"};
    rsa_json = std::string(R"({"kty":"RSA","kid":")") + kKeysetId + R"(","alg":"RSA-OAEP")";
    for (std::size_t i = 0; i < 8; ++i) {
      rsa_json += std::string(",\"") + jwk_names[i] + "\":\"" + b64(rsa_components[i]) + "\"";
    }
    rsa_json += R"(,"ext":true,"key_ops":["decrypt"]})";
    sym_key_json = std::string(R"({"kty":"oct","kid":")") + kKeysetId +
                   R"(","alg":"A256GCM","k":")" + b64(sym_key_bytes) +
                   R"(","ext":true,"key_ops":["encrypt","decrypt"]})";

    auto muk_key = AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm,
                                  zq_crypto::keys::KeyId::mp(), muk_bytes)
                       .value();
    auto sym_key = AesKey::create(zq_crypto::jwk::KeyAlgorithm::A256Gcm,
                                  zq_crypto::keys::KeyId::from_cow(kKeysetId), sym_key_bytes)
                       .value();
    // Stays empty without a signing key, and BM_RawOpenSsl looks at that to decide whether to do
    // the signing-key work.
    std::optional<zq_crypto::jwe_b::JweB> enc_spri_key;
    if (with_signing_key) {
      EVP_PKEY* ec = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
      require(ec != nullptr, "EC key");
      ec_private = bn_param(ec, OSSL_PKEY_PARAM_PRIV_KEY);
      // An uncompressed P-256 point takes 65 bytes: one marker byte and two coordinates of 32
      // bytes each.
      ec_public.resize(65);
      std::size_t length = 0;
      require(EVP_PKEY_get_octet_string_param(ec, OSSL_PKEY_PARAM_PUB_KEY, ec_public.data(),
                                              ec_public.size(), &length) == 1 &&
                  length == 65,
              "EC point");
      EVP_PKEY_free(ec);
      // Skips the marker at byte 0; x is bytes 1 to 32 and y bytes 33 to 64.
      Bytes x(ec_public.begin() + 1, ec_public.begin() + 33);
      Bytes y(ec_public.begin() + 33, ec_public.end());
      ec_json = std::string(R"({"kty":"EC","kid":")") + kKeysetId +
                R"(","ext":true,"key_ops":["sign"],"crv":"P-256","x":")" + b64(x) + R"(","y":")" +
                b64(y) + R"(","d":")" + b64(ec_private) + R"("})";
      // Sealed with the keyset's symmetric key, as the RSA key is, so opening it first needs
      // enc_sym_key opened.
      enc_spri_key = sym_key.encrypt(bytes_of(ec_json)).value();
    }

    keysets.push_back(EncryptedKeyset{
        .uuid = zq_uuid::Uuid<zq_uuid::Keyset>(kKeysetId),
        .encrypted_by = zq_crypto::keys::KeyId::mp(),
        .sn = 1,
        .enc_pri_key = sym_key.encrypt(bytes_of(rsa_json)).value(),
        .enc_sym_key = muk_key.encrypt(bytes_of(sym_key_json)).value(),
        .pub_key = {.kty = zq_crypto::jwk::KeyType::Rsa,
                    .kid = zq_crypto::keys::KeyId::from_cow(kKeysetId),
                    .alg = zq_crypto::jwk::KeyAlgorithm::RsaOaep,
                    .e = zq_crypto::jwk::JwkKeyComponent(std::span(rsa_components[1])),
                    .n = zq_crypto::jwk::JwkKeyComponent(std::span(rsa_components[0])),
                    .ext = std::nullopt,
                    .key_ops = std::nullopt},
        .enc_spri_key = std::move(enc_spri_key),
        .spub_key = std::nullopt,
    });

    // The text is about 146 bytes. OAEP with SHA-1 under a 2048-bit key takes at most 256 - 2 * 20
    // - 2 = 214, so much longer ids or extra fields would make the wrap fail.
    const std::string vault_key_json =
        R"({"kty":"oct","kid":"bench-vault-key","alg":"A256GCM","k":")" + b64(Bytes(32, 0x33)) +
        R"(","ext":true,"key_ops":["encrypt","decrypt"]})";
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, rsa, nullptr);
    // RSA output is as long as the modulus, 2048 bits or 256 bytes.
    Bytes wrapped(256);
    std::size_t wrapped_length = wrapped.size();
    // No MGF1 digest is set, so OpenSSL uses the OAEP digest, SHA-1, which is what oaep_decrypt
    // names explicitly.
    require(EVP_PKEY_encrypt_init(ctx) == 1 &&
                EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
                EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
                EVP_PKEY_encrypt(ctx, wrapped.data(), &wrapped_length,
                                 bytes_of(vault_key_json).data(), vault_key_json.size()) == 1,
            "vault key wrap");
    EVP_PKEY_CTX_free(ctx);
    // Freed only now because the wrap above still needed the key.
    EVP_PKEY_free(rsa);
    wrapped.resize(wrapped_length);
    vault_key_ciphertext = wrapped;
    vault_keys.push_back({std::string(R"({"cty":"q4+jwk+json","kid":")") + kKeysetId +
                              R"(","enc":"RSA-OAEP","data":")" + b64(wrapped) + R"("})",
                          zq_uuid::Uuid<zq_uuid::Vault>("bench-vault")});
  }
};

// Both accounts are built on the first call, whichever is asked for. The benchmarks call this
// before their loops, so key generation is not timed.
const Account& account(bool with_signing_key) {
  static const Account without(false);
  static const Account with(true);
  return with_signing_key ? with : without;
}

// Goes through the JWK form because that is how this key type is constructed here. It is built
// once and shared by all iterations.
const zq_crypto::muk::Muk& muk() {
  static const zq_crypto::muk::Muk key =
      zq_crypto::muk::Muk::new_from_jwk(
          zq_crypto::jwk::Jwk::from_json(R"({"kty":"oct","kid":"mp","alg":"A256GCM","k":")" +
                                         b64(Bytes(32, 0x11)) + R"("})")
              .value())
          .value();
  return key;
}

void BM_KeychainUnlock(benchmark::State& state) {
  const Account& data = account(state.range(0) != 0);
  for (auto _ : state) {
    auto result = Keychain::unlock_with_muk(muk(), data.keysets, data.vault_keys);
    // An unlock can return a result and still list vaults whose key failed, so both are checked;
    // otherwise a failed unwrap could be timed as a success.
    require(result.has_value() && result->failed_vaults.empty(), "unlock");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_KeychainUnlock)->Arg(0)->Arg(1)->ArgName("signing_key")->Unit(benchmark::kMicrosecond);

// Raw EVP AES-256-GCM opening of a 12-byte-nonce blob, one context per call.
Bytes gcm_open(const Bytes& key, const zq_crypto::jwe_b::JweB& blob) {
  // The blob's data is ciphertext followed by a 16-byte tag. Both data and iv are dereferenced, so
  // they must be present.
  const Bytes& in = *blob.data;
  const std::size_t length = in.size() - 16;
  Bytes out(length);
  int written = 0;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The chain stops at the first failing step. The outcome is stored rather than thrown at once so
  // that the context is freed before require.
  bool ok =
      EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), blob.iv->data()) == 1 &&
      EVP_DecryptUpdate(ctx, out.data(), &written, in.data(), static_cast<int>(length)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16,
                          const_cast<std::uint8_t*>(in.data() + length)) == 1 &&
      EVP_DecryptFinal_ex(ctx, out.data() + length, &written) == 1;
  EVP_CIPHER_CTX_free(ctx);
  require(ok, "GCM open");
  return out;
}

// Consumes the builder and returns a key the caller must free. Numbers pushed into the builder
// must stay alive until this returns, because the builder keeps only pointers to them.
EVP_PKEY* import(const char* type, OSSL_PARAM_BLD* builder) {
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
  EVP_PKEY* key = nullptr;
  require(EVP_PKEY_fromdata_init(ctx) == 1 &&
              EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1,
          "import");
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(builder);
  return key;
}

// Expects the components in the order Account stores them: n, e, d, p, q, dp, dq, qi.
EVP_PKEY* import_rsa(const std::array<Bytes, 8>& components) {
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                         OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                         OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                         OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  std::array<BIGNUM*, 8> values{};
  for (std::size_t i = 0; i < 8; ++i) {
    values[i] = BN_bin2bn(components[i].data(), static_cast<int>(components[i].size()), nullptr);
    OSSL_PARAM_BLD_push_BN(builder, names[i], values[i]);
  }
  EVP_PKEY* key = import("RSA", builder);
  // Safe to release only after import has copied the values; the clearing variant also wipes the
  // private numbers.
  for (BIGNUM* value : values) BN_clear_free(value);
  return key;
}

// Takes the private scalar and the uncompressed public point, and checks that they form a valid
// pair before returning the key, which the caller owns.
EVP_PKEY* import_checked_p256(const Bytes& scalar, const Bytes& point) {
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  BIGNUM* d = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
  // A length of 0 tells OpenSSL to measure the string itself.
  OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
  OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d);
  EVP_PKEY* key = import("EC", builder);
  BN_clear_free(d);
  EVP_PKEY_CTX* check = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  require(EVP_PKEY_check(check) == 1, "EC check");
  EVP_PKEY_CTX_free(check);
  return key;
}

// The padding and both digests must match those of the wrap in Account, or decryption fails.
Bytes oaep_decrypt(EVP_PKEY* key, const Bytes& in) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(256);
  std::size_t length = out.size();
  require(EVP_PKEY_decrypt_init(ctx) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
              EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 &&
              EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1 &&
              EVP_PKEY_decrypt(ctx, out.data(), &length, in.data(), in.size()) == 1,
          "OAEP decrypt");
  EVP_PKEY_CTX_free(ctx);
  // The buffer has the size of the modulus; length now holds the real plaintext size, about 146
  // bytes for the vault key.
  out.resize(length);
  return out;
}

// Performs the cryptographic steps with keys and components already decoded, so no JSON or
// base64url is read here. Freeing the imported keys is inside the timing.
void BM_RawOpenSsl(benchmark::State& state) {
  const Account& data = account(state.range(0) != 0);
  const EncryptedKeyset& keyset = data.keysets[0];
  for (auto _ : state) {
    benchmark::DoNotOptimize(gcm_open(data.muk_bytes, keyset.enc_sym_key));
    benchmark::DoNotOptimize(gcm_open(data.sym_key_bytes, keyset.enc_pri_key));
    EVP_PKEY* rsa = import_rsa(data.rsa_components);
    // Does the signing-key work only for the account that has one, as selected by the benchmark
    // argument.
    if (keyset.enc_spri_key) {
      benchmark::DoNotOptimize(gcm_open(data.sym_key_bytes, *keyset.enc_spri_key));
      EVP_PKEY_free(import_checked_p256(data.ec_private, data.ec_public));
    }
    benchmark::DoNotOptimize(oaep_decrypt(rsa, data.vault_key_ciphertext));
    EVP_PKEY_free(rsa);
  }
}
// Uses the same arguments and unit as BM_KeychainUnlock, so the two results can be divided row by
// row.
BENCHMARK(BM_RawOpenSsl)->Arg(0)->Arg(1)->ArgName("signing_key")->Unit(benchmark::kMicrosecond);

}  // namespace
