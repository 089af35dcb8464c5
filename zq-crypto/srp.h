#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "zq-crypto/error.h"
#include "zq-crypto/session_key.h"
#include "zq-crypto/srp_bignum.h"

// The client side of the sign-in's SRP exchange over the 4096-bit group
// (see srp_bignum.h). The multiplier k is the session id's text read as a
// big-endian number, and the client's exponent is a + u*x exactly, with no
// reduction, which is what an RFC 5054 service that knows only the
// verifier agrees with. Errors are zq_crypto::Error values.
namespace zq_crypto::srp {

// The wire text of a big integer: lower-case hexadecimal digits only, no
// prefix.
class SrpHex {
 public:
  // Normalises a received text: every leading "0x" is removed (an upper-case
  // "0X" is not), ASCII letters are lower-cased, and then anything but 0-9
  // and a-f fails with SrpBadDecoding. The empty text is accepted.
  static std::expected<SrpHex, Error> from_text(std::string text);
  // The number's digits, most significant first, no leading zeros ("0" for
  // zero).
  static SrpHex from_big(const BIGNUM* value);

  const std::string& text() const { return text_; }

 private:
  explicit SrpHex(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The password-derived exponent x, 0 < x < N. Wiped on release.
class X {
 public:
  // Reads the token's hexadecimal text (see parse_hex_number):
  // SrpBadDecoding when it is not a number, SrpBadX when it is 0 or >= N.
  static std::expected<X, Error> try_from_hex(std::span<const std::uint8_t> text);

  const BIGNUM* value() const { return x_.get(); }

 private:
  explicit X(SecretBigUint x) : x_(std::move(x)) {}
  SecretBigUint x_;
};

// The client's state for one exchange: the secret a (wiped on release), the
// public A = g^a mod N, the group, and the X it was made from, which must
// outlive the key pair. Used by one sign-in at a time.
class EphemeralKeyPair {
 public:
  // Draws a = r + 2 from 511 random bytes r. RngError when the random
  // source fails.
  static std::expected<EphemeralKeyPair, Error> generate(const X& x);

  // A, sent to the service as "userA".
  SrpHex get_client_ephemeral_public() const { return SrpHex::from_big(public_a_.get()); }

  // The session key from the service's B ("userB", normalised as
  // SrpHex::from_text) and the session id. Consumes the key pair and the
  // session id, which are wiped whatever the outcome. SrpBadDecoding when B
  // is not hexadecimal or empty, SrpBadServerPublic when B is 0, 1 or >= N,
  // SrpBadSession when the session id read as a number is a multiple of N
  // (in practice: empty); otherwise the result of SessionKey::create.
  std::expected<session_key::SessionKey, Error> get_session_key(session_key::SessionId session_id,
                                                                std::string_view server_public) &&;

 private:
  EphemeralKeyPair(SecretBigUint a, BigUint public_a, SrpGroup group, const X& x)
      : a_(std::move(a)), public_a_(std::move(public_a)), group_(std::move(group)), x_(&x) {}

  SecretBigUint a_;
  BigUint public_a_;
  SrpGroup group_;
  const X* x_;
};

}  // namespace zq_crypto::srp

// Randomness for the sign-in and the stored item format, with failures as
// this component's error.
namespace zq_crypto::random {

// A uniformly drawn value from 0 to n - 1; RngError when the random source
// fails, and for n of 0 or 1.
std::expected<std::uint32_t, Error> random_u32_n(std::uint32_t n);

}  // namespace zq_crypto::random

namespace zq_crypto::uuid {

// A new short id (26 characters of a-z and 2-7); RngError when the random
// source fails.
std::expected<std::string, Error> short_uuid();

}  // namespace zq_crypto::uuid
