#pragma once

#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "foundation/opaque/secret_bytes.h"

// Big integers for the SRP exchange, over OpenSSL's BIGNUM. Allocation
// failure throws std::bad_alloc; no other operation here fails.
namespace zq_crypto::srp {

// A big integer holding a public value.
class BigUint {
 public:
  BigUint();
  static BigUint from_bytes(std::span<const std::uint8_t> big_endian);
  static BigUint from_word(BN_ULONG word);

  BIGNUM* get() { return bn_.get(); }
  const BIGNUM* get() const { return bn_.get(); }

 private:
  struct Free {
    void operator()(BIGNUM* bn) const noexcept { BN_free(bn); }
  };
  std::unique_ptr<BIGNUM, Free> bn_;
};

// A big integer holding a secret. It is flagged for OpenSSL's constant-time
// code paths (exponentiation, division) and its digits are overwritten with
// zeros before its storage is released.
class SecretBigUint {
 public:
  SecretBigUint();
  static SecretBigUint from_bytes(std::span<const std::uint8_t> big_endian);

  BIGNUM* get() { return bn_.get(); }
  const BIGNUM* get() const { return bn_.get(); }

 private:
  struct ClearFree {
    void operator()(BIGNUM* bn) const noexcept { BN_clear_free(bn); }
  };
  std::unique_ptr<BIGNUM, ClearFree> bn_;
};

// Scratch space for big-integer arithmetic on secrets: every temporary is
// wiped when the context is released.
class BigContext {
 public:
  BigContext();
  BN_CTX* get() { return ctx_.get(); }

 private:
  struct Free {
    void operator()(BN_CTX* ctx) const noexcept { BN_CTX_free(ctx); }
  };
  std::unique_ptr<BN_CTX, Free> ctx_;
};

// The group of the exchange: N is the 4096-bit prime of RFC 3526 (also
// RFC 5054's 4096-bit group), g = 5. Built afresh from a constant on each
// call.
struct SrpGroup {
  BigUint n;
  BigUint g;

  static SrpGroup build();
};

// Reads `text` as a base-16 number into `out`: digits 0-9, a-f and A-F,
// one optional leading "+", underscores after the first digit skipped. An
// empty text, one that starts with "_" or one with any other character is
// not a number: returns false and leaves `out` unchanged. The digits pass
// through wiping buffers only, so `out` may receive a secret.
bool parse_hex_number(std::string_view text, BIGNUM* out);

// The lower-case base-16 text of `value` with no leading zeros ("0" for
// zero), as bytes in a wiping buffer (the value may be a secret).
zq_opaque_types::SecretBytes hex_text_bytes(const BIGNUM* value);

}  // namespace zq_crypto::srp
