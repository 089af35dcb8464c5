#include "zq-crypto/srp.h"

#include <algorithm>
#include <new>

#include "foundation/ids/uuid.h"
#include "foundation/random/random.h"
#include "zq-crypto/digest.h"

namespace zq_crypto::srp {
namespace {

constexpr int kMinSecretBytes = 32;

Error error(Error::Kind kind) { return Error(kind); }

// With an odd modulus and values below it, OpenSSL's big-number operations
// here fail only when memory runs out.
void check(int openssl_result) {
  if (openssl_result != 1) throw std::bad_alloc();
}

// base^exponent mod N through OpenSSL's constant-time exponentiation.
void mod_exp_secret(BIGNUM* result, const BIGNUM* base, const BIGNUM* exponent,
                    const SrpGroup& group, BigContext& ctx) {
  check(BN_mod_exp_mont_consttime(result, base, exponent, group.n.get(), ctx.get(), nullptr));
}

bool is_lower_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::expected<SrpHex, Error> SrpHex::from_text(std::string text) {
  std::size_t prefix = 0;
  while (std::string_view(text).substr(prefix).starts_with("0x")) prefix += 2;
  text.erase(0, prefix);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!std::ranges::all_of(text, is_lower_hex_digit)) {
    return std::unexpected(error(Error::Kind::SrpBadDecoding));
  }
  return SrpHex(std::move(text));
}

SrpHex SrpHex::from_big(const BIGNUM* value) {
  auto digits = hex_text_bytes(value);
  return SrpHex(std::string(digits.begin(), digits.end()));
}

std::expected<X, Error> X::try_from_hex(std::span<const std::uint8_t> text) {
  SecretBigUint x;
  // Bytes that are not UTF-8 are never hexadecimal digits, so they fail here too.
  if (!parse_hex_number(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
                        x.get())) {
    return std::unexpected(error(Error::Kind::SrpBadDecoding));
  }
  auto group = SrpGroup::build();
  if (BN_is_zero(x.get()) || BN_cmp(x.get(), group.n.get()) >= 0) {
    return std::unexpected(error(Error::Kind::SrpBadX));
  }
  return X(std::move(x));
}

std::expected<EphemeralKeyPair, Error> EphemeralKeyPair::generate(const X& x) {
  auto group = SrpGroup::build();
  const int length = std::max(BN_num_bits(group.n.get()) / 8 - 1, kMinSecretBytes);
  auto random = zq_random::random_vec<zq_opaque_types::SecretBytes>(length);
  if (!random) return std::unexpected(error(Error::Kind::RngError));

  auto a = SecretBigUint::from_bytes(*random);
  check(BN_add_word(a.get(), 2));
  BigUint public_a;
  BigContext ctx;
  mod_exp_secret(public_a.get(), group.g.get(), a.get(), group, ctx);
  return EphemeralKeyPair(std::move(a), std::move(public_a), std::move(group), x);
}

std::expected<session_key::SessionKey, Error> EphemeralKeyPair::get_session_key(
    session_key::SessionId session_id, std::string_view server_public) && {
  // Released, and so wiped, when this call returns, whatever the outcome.
  EphemeralKeyPair self = std::move(*this);
  const BIGNUM* n = self.group_.n.get();

  auto b_text = SrpHex::from_text(std::string(server_public));
  BigUint b;
  if (!b_text || !parse_hex_number(b_text->text(), b.get())) {
    return std::unexpected(error(Error::Kind::SrpBadDecoding));
  }
  if (BN_is_zero(b.get()) || BN_is_one(b.get()) || BN_cmp(b.get(), n) >= 0) {
    return std::unexpected(error(Error::Kind::SrpBadServerPublic));
  }

  const std::string transcript =
      SrpHex::from_big(self.public_a_.get()).text() + SrpHex::from_big(b.get()).text();
  const auto u_digest = digest::sha256(
      std::span(reinterpret_cast<const std::uint8_t*>(transcript.data()), transcript.size()));
  auto u = BigUint::from_bytes(u_digest);

  const auto id_text = session_id.text();
  auto k = SecretBigUint::from_bytes(
      std::span(reinterpret_cast<const std::uint8_t*>(id_text.data()), id_text.size()));
  BigContext ctx;
  SecretBigUint k_reduced;
  check(BN_nnmod(k_reduced.get(), k.get(), n, ctx.get()));
  if (BN_is_zero(k_reduced.get())) return std::unexpected(error(Error::Kind::SrpBadSession));

  // base = (B - k * g^x) mod N
  SecretBigUint g_x, k_g_x, base;
  mod_exp_secret(g_x.get(), self.group_.g.get(), self.x_->value(), self.group_, ctx);
  check(BN_mod_mul(k_g_x.get(), k_reduced.get(), g_x.get(), n, ctx.get()));
  check(BN_mod_sub(base.get(), b.get(), k_g_x.get(), n, ctx.get()));

  // exponent = a + u * x, exact. The service knows only the verifier
  // v = g^x and computes (A * v^u)^b, which equals base^(a + u * x). The
  // order of g divides N - 1, not N, so reducing u * x or the sum modulo N
  // would change the key whenever the value reaches N.
  SecretBigUint u_x, exponent;
  check(BN_mul(u_x.get(), u.get(), self.x_->value(), ctx.get()));
  check(BN_add(exponent.get(), self.a_.get(), u_x.get()));

  SecretBigUint premaster;
  mod_exp_secret(premaster.get(), base.get(), exponent.get(), self.group_, ctx);
  const auto premaster_text = hex_text_bytes(premaster.get());
  auto digest = digest::sha256(premaster_text);
  zq_opaque_types::SecretBytes key(digest.begin(), digest.end());
  OPENSSL_cleanse(digest.data(), digest.size());
  return session_key::SessionKey::create(std::move(session_id), std::move(key));
}

}  // namespace zq_crypto::srp

namespace zq_crypto::random {

std::expected<std::uint32_t, Error> random_u32_n(std::uint32_t n) {
  auto value = zq_random::random_u32_n(n);
  if (!value) return std::unexpected(Error(Error::Kind::RngError));
  return *value;
}

}  // namespace zq_crypto::random

namespace zq_crypto::uuid {

std::expected<std::string, Error> short_uuid() {
  auto id = zq_uuid::short_uuid();
  if (!id) return std::unexpected(Error(Error::Kind::RngError));
  return std::move(*id);
}

}  // namespace zq_crypto::uuid
