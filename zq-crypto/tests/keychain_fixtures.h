/*
 * Turns parsed fixture objects into the library's key and encrypted-blob types, field by field. A
 * test calls load_fixture and passes objects from the result to rsa_jwk, ec_jwk or jwe, which use
 * the smaller helpers for components, enumerations and operation lists. Base64url decoding and the
 * enumeration spellings still come from the library.
 */
#pragma once

// Test support: reads the JSON fixtures written by fixtures/make_fixtures.py
// and builds key records from them without the library's own JSON readers,
// so that the key types are checked independently of those.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/zq-encoding/encoding.h"
#include "zq-crypto/jwe_b.h"
#include "zq-crypto/jwk.h"
#include "zq-crypto/tests/hex.h"

namespace zq_crypto::testing {

// Gives a view, not a copy, so the text must outlive the span.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The path is built from __FILE__, so the source tree must still be where the compiler saw it when
// the tests run. Malformed JSON makes parse throw.
inline nlohmann::json load_fixture(const std::string& name) {
  auto path = std::filesystem::path(__FILE__).parent_path() / "fixtures" / name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing fixture " + path.string());
  return nlohmann::json::parse(in);
}

inline std::vector<std::uint8_t> base64url_bytes(const std::string& text) {
  return zq_encoding::from_base64url<std::vector<std::uint8_t>>(text).value();
}

inline jwk::JwkKeyComponent component(const nlohmann::json& text) {
  return jwk::JwkKeyComponent::try_from(text.get<std::string>()).value();
}

// The position of a spelling in kJson is used as the enumerator's value: one found at index 1
// becomes the enumerator equal to 1. The enumerators must therefore count from zero in the order
// of that table.
template <typename Enum>
Enum enum_value(const nlohmann::json& text) {
  const auto& names = jwk::EnumNames<Enum>::kJson;
  auto found = std::find(names.begin(), names.end(), text.get<std::string>());
  if (found == names.end()) throw std::runtime_error("unknown spelling " + text.dump());
  return static_cast<Enum>(found - names.begin());
}

inline std::optional<std::vector<jwk::KeyOp>> key_ops(const nlohmann::json& record) {
  // Keeps an absent list apart from an empty one, which gives an empty vector.
  if (!record.contains("key_ops")) return std::nullopt;
  std::vector<jwk::KeyOp> ops;
  for (const auto& op : record["key_ops"]) ops.push_back(enum_value<jwk::KeyOp>(op));
  return ops;
}

// The members read with [] must exist, as that operator on a const object does not handle a
// missing key. An absent ext becomes true, not empty.
inline jwk::JwkRsa rsa_jwk(const nlohmann::json& j) {
  return jwk::JwkRsa{
      .kty = enum_value<jwk::KeyType>(j["kty"]),
      .kid = keys::KeyId::from_cow(j["kid"].get<std::string>()),
      .alg = enum_value<jwk::KeyAlgorithm>(j["alg"]),
      .n = component(j["n"]),
      .e = component(j["e"]),
      .d = component(j["d"]),
      .p = component(j["p"]),
      .q = component(j["q"]),
      .dp = component(j["dp"]),
      .dq = component(j["dq"]),
      .qi = component(j["qi"]),
      .ext = j.value("ext", true),
      .key_ops = key_ops(j),
  };
}

inline jwk::JwkEc ec_jwk(const nlohmann::json& j) {
  std::optional<jwk::JwkKeyComponent> y;
  // y is tested for first because it may be absent, unlike x and d.
  if (j.contains("y")) y = component(j["y"]);
  // The curve is set to P256 without looking at the fixture's crv, so this suits P-256 keys alone.
  return jwk::JwkEc{
      .kty = enum_value<jwk::KeyType>(j["kty"]),
      .kid = j["kid"].get<std::string>(),
      .ext = j.value("ext", true),
      .key_ops = key_ops(j),
      .crv = ec::NamedCurve::P256,
      .x = component(j["x"]),
      .y = std::move(y),
      .d = component(j["d"]),
  };
}

// iv and data are filled when present. alg, p2c and p2s stay empty even if the fixture has them.
inline jwe_b::JweB jwe(const nlohmann::json& j) {
  jwe_b::JweB blob{
      .cty = j["cty"].get<std::string>(),
      .kid = keys::KeyId::from_cow(j["kid"].get<std::string>()),
      .enc = enum_value<jwk::KeyAlgorithm>(j["enc"]),
      .iv = std::nullopt,
      .data = std::nullopt,
      .alg = std::nullopt,
      .p2c = std::nullopt,
      .p2s = std::nullopt,
  };
  if (j.contains("iv")) blob.iv = base64url_bytes(j["iv"].get<std::string>());
  if (j.contains("data")) blob.data = base64url_bytes(j["data"].get<std::string>());
  return blob;
}

}  // namespace zq_crypto::testing
