#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// The variant whose JSON spelling is exactly `text` (case-sensitive).
template <typename Enum>
constexpr std::optional<Enum> from_json_name(std::string_view text) {
  const auto& names = EnumNames<Enum>::kJson;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// "unknown variant `X`, expected one of `a`, `b`" (or "expected `a`" for an
// enumeration with one spelling).
template <typename Enum>
std::string unknown_variant_message(std::string_view found) {
  const auto& names = EnumNames<Enum>::kJson;
  std::string message = "unknown variant `" + std::string(found) + "`, expected ";
  if (names.size() == 1) return message + "`" + std::string(names[0]) + "`";
  message += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += ", ";
    message += "`" + std::string(names[i]) + "`";
  }
  return message;
}

}  // namespace zq_crypto::jwk
