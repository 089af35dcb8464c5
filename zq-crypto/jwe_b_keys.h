#pragma once

#include <cstdint>

#include "foundation/json/read.h"

// The keys of a JWE-B object in their order (that of its positional form)
// and which may be left out, in one switch, for the readers of JWE-B objects
// (jwe_b.cc; the listing's fast reader of an item's overview). A key added
// to JweBField with its text fails to build until each reader has its
// branch.
namespace zq_crypto::jwe_b {

enum class JweBField : std::uint8_t { kCty, kKid, kEnc, kIv, kData, kAlg, kP2c, kP2s };
constexpr JweBField last_value(JweBField) { return JweBField::kP2s; }

constexpr zq_json::Field jwe_b_field(JweBField field) {
  using enum JweBField;
  using zq_json::Presence;
  switch (field) {
    case kCty:
      return {"cty"};
    case kKid:
      return {"kid"};
    case kEnc:
      return {"enc"};
    case kIv:
      return {"iv", Presence::kDefaulted};
    case kData:
      return {"data", Presence::kDefaulted};
    case kAlg:
      return {"alg", Presence::kDefaulted};
    case kP2c:
      return {"p2c", Presence::kDefaulted};
    case kP2s:
      return {"p2s", Presence::kDefaulted};
  }
  return {};
}

inline constexpr auto kJweBRecord = zq_json::record_spec<jwe_b_field>("struct JweB");

}  // namespace zq_crypto::jwe_b
