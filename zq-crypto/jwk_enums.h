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
enum class KeyAlgorithm : std::uint8_t { RsaOaep, RsaOaep256, A256Gcm };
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

}  // namespace zq_crypto::jwk

namespace zq_crypto::ec {

enum class NamedCurve : std::uint8_t { P256 };

}  // namespace zq_crypto::ec

namespace zq_crypto::jwk {

// Spellings of an enumeration, indexed by the variant's ordinal.
template <typename Enum>
struct EnumNames;

template <>
struct EnumNames<KeyType> {
  static constexpr std::array<std::string_view, 3> kJson = {"RSA", "oct", "EC"};
  static constexpr std::array<std::string_view, 3> kLog = {"RSA", "Oct", "EC"};
};
template <>
struct EnumNames<KeyAlgorithm> {
  static constexpr std::array<std::string_view, 3> kJson = {"RSA-OAEP", "RSA-OAEP-256", "A256GCM"};
  static constexpr std::array<std::string_view, 3> kLog = {"RSAOAEP", "RSAOAEP256", "A256GCM"};
};
template <>
struct EnumNames<KeyOp> {
  static constexpr std::array<std::string_view, 8> kJson = {
      "sign", "verify", "encrypt", "decrypt", "wrapKey", "unwrapKey", "deriveKey", "deriveBits"};
  static constexpr std::array<std::string_view, 8> kLog = {
      "Sign", "Verify", "Encrypt", "Decrypt", "WrapKey", "UnwrapKey", "DeriveKey", "DeriveBits"};
};
template <>
struct EnumNames<ec::NamedCurve> {
  static constexpr std::array<std::string_view, 1> kJson = {"P-256"};
  static constexpr std::array<std::string_view, 1> kLog = {"P256"};
};

template <typename Enum>
constexpr std::string_view json_name(Enum value) {
  return EnumNames<Enum>::kJson[static_cast<std::size_t>(value)];
}

template <typename Enum>
constexpr std::string_view log_name(Enum value) {
  return EnumNames<Enum>::kLog[static_cast<std::size_t>(value)];
}

// Reads a variant: a JSON string with the exact spelling, or an object whose
// one key is the spelling and whose value is null. Unknown spellings fail
// with "unknown variant `X`, expected one of `a`, `b`" ("expected `a`" for
// a single spelling).
template <typename Enum>
std::expected<Enum, zq_json::Error> read_enum(zq_json::Reader& reader) {
  auto index = zq_json::read_unit_enum(reader, EnumNames<Enum>::kJson);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<Enum>(*index);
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
