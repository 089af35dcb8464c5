#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

// The enumerations of the key formats. Each variant has a JSON spelling
// (what readers accept and writers produce) and a log form (what messages
// show).
namespace zq_crypto::jwk {

enum class KeyType : std::uint8_t { Rsa, Oct, Ec };
constexpr KeyType last_value(KeyType) { return KeyType::Ec; }
enum class KeyAlgorithm : std::uint8_t { RsaOaep, RsaOaep256, A256Gcm };
constexpr KeyAlgorithm last_value(KeyAlgorithm) { return KeyAlgorithm::A256Gcm; }
enum class KeyOp : std::uint8_t {
  Sign,
  Verify,
  Encrypt,
  Decrypt,
  WrapKey,
  UnwrapKey,
  DeriveKey,
  DeriveBits,
};
constexpr KeyOp last_value(KeyOp) { return KeyOp::DeriveBits; }

}  // namespace zq_crypto::jwk

namespace zq_crypto::ec {

enum class NamedCurve : std::uint8_t { P256 };
constexpr NamedCurve last_value(NamedCurve) { return NamedCurve::P256; }

}  // namespace zq_crypto::ec

namespace zq_crypto::jwk {

// The spellings of each variant: json_name and log_name, one switch each
// (the lists of spellings that readers match are derived from them and from
// each enumeration's last_value above; see foundation/json/enum_names.h).

constexpr std::string_view json_name(KeyType value) {
  switch (value) {
    case KeyType::Rsa:
      return "RSA";
    case KeyType::Oct:
      return "oct";
    case KeyType::Ec:
      return "EC";
  }
  return {};
}
constexpr std::string_view log_name(KeyType value) {
  switch (value) {
    case KeyType::Rsa:
      return "RSA";
    case KeyType::Oct:
      return "Oct";
    case KeyType::Ec:
      return "EC";
  }
  return {};
}

constexpr std::string_view json_name(KeyAlgorithm value) {
  switch (value) {
    case KeyAlgorithm::RsaOaep:
      return "RSA-OAEP";
    case KeyAlgorithm::RsaOaep256:
      return "RSA-OAEP-256";
    case KeyAlgorithm::A256Gcm:
      return "A256GCM";
  }
  return {};
}
constexpr std::string_view log_name(KeyAlgorithm value) {
  switch (value) {
    case KeyAlgorithm::RsaOaep:
      return "RSAOAEP";
    case KeyAlgorithm::RsaOaep256:
      return "RSAOAEP256";
    case KeyAlgorithm::A256Gcm:
      return "A256GCM";
  }
  return {};
}

constexpr std::string_view json_name(KeyOp value) {
  switch (value) {
    case KeyOp::Sign:
      return "sign";
    case KeyOp::Verify:
      return "verify";
    case KeyOp::Encrypt:
      return "encrypt";
    case KeyOp::Decrypt:
      return "decrypt";
    case KeyOp::WrapKey:
      return "wrapKey";
    case KeyOp::UnwrapKey:
      return "unwrapKey";
    case KeyOp::DeriveKey:
      return "deriveKey";
    case KeyOp::DeriveBits:
      return "deriveBits";
  }
  return {};
}
constexpr std::string_view log_name(KeyOp value) {
  switch (value) {
    case KeyOp::Sign:
      return "Sign";
    case KeyOp::Verify:
      return "Verify";
    case KeyOp::Encrypt:
      return "Encrypt";
    case KeyOp::Decrypt:
      return "Decrypt";
    case KeyOp::WrapKey:
      return "WrapKey";
    case KeyOp::UnwrapKey:
      return "UnwrapKey";
    case KeyOp::DeriveKey:
      return "DeriveKey";
    case KeyOp::DeriveBits:
      return "DeriveBits";
  }
  return {};
}

constexpr std::string_view json_name(ec::NamedCurve value) {
  switch (value) {
    case ec::NamedCurve::P256:
      return "P-256";
  }
  return {};
}
constexpr std::string_view log_name(ec::NamedCurve value) {
  switch (value) {
    case ec::NamedCurve::P256:
      return "P256";
  }
  return {};
}

// The JSON spellings of an enumeration, indexed by the variant's ordinal.
template <typename Enum>
struct EnumNames {
  static constexpr auto kName = static_cast<std::string_view (*)(Enum)>(&json_name);
  static constexpr const auto& kJson = zq_json::enum_names<kName>();
};

// The variant spelled exactly `json` in JSON, or nothing.
template <typename Enum>
constexpr std::optional<Enum> enum_named(std::string_view json) {
  return zq_json::enum_named<EnumNames<Enum>::kName>(json);
}

// Reads a variant: a JSON string with the exact spelling, or an object whose
// one key is the spelling and whose value is null. Unknown spellings fail
// with "unknown variant `X`, expected one of `a`, `b`" ("expected `a`" for
// a single spelling).
template <typename Enum>
std::expected<Enum, zq_json::Error> read_enum(zq_json::Reader& reader) {
  return zq_json::read_named_enum<EnumNames<Enum>::kName>(reader);
}

template <typename Enum>
std::expected<Enum, zq_json::Error> enum_from_value(const zq_json::Value& value) {
  return zq_json::from_value(value, read_enum<Enum>);
}

// The variant's spelling as a JSON string.
template <typename Enum>
zq_json::Value enum_to_value(Enum value) {
  return zq_json::Value(json_name(value));
}

template <typename Enum>
void write_enum(zq_json::Writer& writer, Enum value) {
  writer.string(json_name(value));
}

// Loggable forms, for messages.
inline void format_loggable(std::string& out, KeyType value) { out += log_name(value); }
inline void format_loggable(std::string& out, KeyAlgorithm value) { out += log_name(value); }
inline void format_loggable(std::string& out, KeyOp value) { out += log_name(value); }

}  // namespace zq_crypto::jwk

namespace zq_crypto::ec {

inline void format_loggable(std::string& out, NamedCurve value) { out += jwk::log_name(value); }

}  // namespace zq_crypto::ec
