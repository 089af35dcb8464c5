#pragma once

// The work that the library's operations cannot avoid, done on the same
// data with raw OpenSSL (EVP, BN) and nlohmann-json, each the plainest way
// that still does the whole job. A benchmark times these next to the
// library in the same run. Every run() gives a number derived from its
// result, so that the work cannot be optimised away and can be checked.

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <simdjson.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq_bench::floors {

using Bytes = std::vector<std::uint8_t>;

// Unpadded base64url; throws on anything else.
Bytes base64url_decode(std::string_view text);
void base64url_decode_into(std::string_view text, Bytes& out);

// AES-256-GCM opening with one key expanded once.
class GcmOpener {
 public:
  explicit GcmOpener(const Bytes& key);
  ~GcmOpener();
  GcmOpener(const GcmOpener&) = delete;
  GcmOpener& operator=(const GcmOpener&) = delete;

  // Ciphertext followed by the 16-byte tag, opened into `out` (resized);
  // throws when the tag does not match.
  void open(std::span<const std::uint8_t> iv, std::span<const std::uint8_t> sealed,
            Bytes& out) const;

 private:
  EVP_CIPHER_CTX* ctx_;
};

// Listing, narrow: per overview one AES-GCM opening of the ciphertext
// (already decoded) and one JSON parse of the plaintext.
class NarrowListing {
 public:
  NarrowListing(std::string_view answer_text, const Bytes& vault_key);
  std::size_t run() const;
  std::size_t items() const { return blobs_.size(); }

 private:
  struct Blob {
    Bytes iv, sealed;
  };
  GcmOpener opener_;
  std::vector<Blob> blobs_;
};

// Listing, wide: from the answer body as it arrives (its JWE-B under a
// session key): locating, base64url decoding and opening the body, one
// pass over the answer that checks its structure and takes the strings it
// needs as views (no tree), then per overview the base64url decoding,
// opening and nlohmann parse, and the writing of the result text (id,
// title, category, vault id, websites) straight into one string.
class WideListing {
 public:
  WideListing(std::string_view answer_text, const Bytes& vault_key, std::string vault_id);
  std::size_t run() const;
  std::size_t body_size() const { return body_.size(); }

 private:
  Bytes session_key_;
  std::string body_;
  GcmOpener session_opener_;
  GcmOpener vault_opener_;
  std::string vault_id_;
};

// Listing, tight: only what a listing cannot avoid, with warm buffers and
// no transport. From the answer body as it arrives (its JWE-B under a
// session key): one On Demand pass over that envelope, one base64url
// decoding and AES-GCM opening of the answer, one On Demand pass over the
// answer taking each item's id, category code and encrypted overview, and
// per overview one base64url decoding, AES-GCM opening and On Demand read
// of its title and websites, written straight into the result text (the
// library's text, byte for byte, for logins).
class TightListing {
 public:
  TightListing(std::string_view answer_text, const Bytes& vault_key, std::string vault_id);
  // The result text, valid until the next run.
  const std::string& run();

 private:
  void write_overview(std::string_view uuid, std::string_view template_uuid);

  Bytes session_key_;
  simdjson::padded_string body_;
  GcmOpener session_opener_;
  GcmOpener vault_opener_;
  std::string vault_id_;
  simdjson::ondemand::parser envelope_parser_, answer_parser_, overview_parser_;
  Bytes iv_, sealed_, answer_, overview_iv_, overview_sealed_, plaintext_;
  std::string result_, websites_;
};

// Resolving by id: unwrapping the vault key (RSA-OAEP with the keyset's
// private key, already imported, then its JWK), and opening and parsing the
// item's two documents.
class ResolveById {
 public:
  ResolveById(std::string_view enc_vault_key, std::string_view rsa_alg,
              std::string_view rsa_key_pem, std::string enc_overview, std::string enc_details);
  ~ResolveById();
  ResolveById(const ResolveById&) = delete;
  ResolveById& operator=(const ResolveById&) = delete;
  std::size_t run() const;

 private:
  std::string enc_vault_key_;
  const EVP_MD* oaep_digest_;
  EVP_PKEY* rsa_key_;
  std::string enc_overview_, enc_details_;
};

// The sign-in's three modular exponentiations in the 4096-bit group:
// g^a, g^x and (B - k g^x)^(a + u x). Plain (sliding window) or constant
// time, each with the Montgomery context prepared once.
class SrpExponentiations {
 public:
  explicit SrpExponentiations(std::string_view x_hex);
  ~SrpExponentiations();
  SrpExponentiations(const SrpExponentiations&) = delete;
  SrpExponentiations& operator=(const SrpExponentiations&) = delete;
  std::size_t run(bool constant_time) const;

 private:
  BIGNUM* n_;
  BIGNUM* g_;
  BIGNUM* a_;
  BIGNUM* x_;
  BIGNUM* base_;
  BIGNUM* exponent_;
  BN_MONT_CTX* mont_;
  BN_CTX* ctx_;
};

}  // namespace zq_bench::floors
