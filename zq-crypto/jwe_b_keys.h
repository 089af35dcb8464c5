#pragma once

#include <array>
#include <cstddef>

#include "foundation/json/read.h"

// The keys of a JWE-B object in their order (that of its positional form)
// and which may be left out, for the readers of JWE-B objects.
namespace zq_crypto::jwe_b {

enum JweBField : std::size_t { kCty, kKid, kEnc, kIv, kData, kAlg, kP2c, kP2s, kJweBFieldCount };
inline constexpr std::array<zq_json::Field, kJweBFieldCount> kJweBFields = {{
    {"cty", zq_json::Presence::kRequired},
    {"kid", zq_json::Presence::kRequired},
    {"enc", zq_json::Presence::kRequired},
    {"iv", zq_json::Presence::kDefaulted},
    {"data", zq_json::Presence::kDefaulted},
    {"alg", zq_json::Presence::kDefaulted},
    {"p2c", zq_json::Presence::kDefaulted},
    {"p2s", zq_json::Presence::kDefaulted},
}};
static_assert(zq_json::every_field_keyed(kJweBFields), "a JWE-B field without its key");

}  // namespace zq_crypto::jwe_b
