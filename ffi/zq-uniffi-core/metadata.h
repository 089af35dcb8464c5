#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The interface description records the library exports, and their
// checksums. A host compares the checksums with those its bindings were built
// with, so any change to a record's bytes changes the interface's identity.
namespace zq_uniffi_core::metadata {

inline constexpr std::uint32_t kContractVersion = 25;

// Record encoding: a text is one length byte and its UTF-8 bytes; a
// documentation text is a 16-bit little-endian length and its bytes.
class RecordWriter {
 public:
  constexpr RecordWriter& byte(std::uint8_t value) {
    bytes_[size_++] = value;
    return *this;
  }
  constexpr RecordWriter& text(std::string_view value) {
    byte(static_cast<std::uint8_t>(value.size()));
    for (char c : value) byte(static_cast<std::uint8_t>(c));
    return *this;
  }
  constexpr RecordWriter& documentation(std::string_view value) {
    byte(static_cast<std::uint8_t>(value.size() & 0xff));
    byte(static_cast<std::uint8_t>(value.size() >> 8));
    for (char c : value) byte(static_cast<std::uint8_t>(c));
    return *this;
  }

  // The record; fails to compile unless it is exactly N bytes long.
  template <std::size_t N>
  constexpr std::array<std::uint8_t, N> finish() const {
    if (size_ != N) throw "metadata record has an unexpected length";
    std::array<std::uint8_t, N> record{};
    for (std::size_t i = 0; i < N; ++i) record[i] = bytes_[i];
    return record;
  }

 private:
  std::array<std::uint8_t, 256> bytes_{};
  std::size_t size_ = 0;
};

namespace detail {

inline constexpr std::string_view kModule = "zq_uniffi_core";

inline constexpr std::uint8_t kKindFunction = 0;
inline constexpr std::uint8_t kKindEnum = 3;
inline constexpr std::uint8_t kKindNamespace = 6;
inline constexpr std::uint8_t kTypeString = 11;
inline constexpr std::uint8_t kTypeEnum = 14;
inline constexpr std::uint8_t kTypeResult = 23;
inline constexpr std::uint8_t kTypeNothing = 255;

// A function of one text argument returning Result<success, Error>.
constexpr RecordWriter function_record(std::string_view name, bool is_async,
                                       std::string_view argument, std::uint8_t success_type) {
  RecordWriter writer;
  writer.byte(kKindFunction).text(kModule).text(name).byte(is_async ? 1 : 0);
  writer.byte(1).text(argument).byte(kTypeString);
  writer.byte(kTypeResult).byte(success_type).byte(kTypeEnum).text(kModule).text("Error");
  writer.documentation("");
  return writer;
}

inline constexpr std::string_view kErrorDocumentation =
    "Every failure of init_client, invoke or release_client reaches the host as this one error; "
    "its msg field says in plain text what went wrong.";

constexpr RecordWriter error_record() {
  RecordWriter writer;
  writer.byte(kKindEnum).text(kModule).text("Error").byte(1).byte(0);
  writer.byte(1).text("Error").byte(0);
  writer.byte(1).text("msg").byte(kTypeString).byte(0).documentation("");
  writer.documentation("Any error ocurring in the SDK").byte(0);
  writer.documentation(kErrorDocumentation);
  return writer;
}

}  // namespace detail

inline constexpr auto kNamespaceRecord = RecordWriter()
                                             .byte(detail::kKindNamespace)
                                             .text(detail::kModule)
                                             .text(detail::kModule)
                                             .finish<31>();
inline constexpr auto kInitClientRecord =
    detail::function_record("init_client", true, "client_config", detail::kTypeString).finish<71>();
inline constexpr auto kInvokeRecord =
    detail::function_record("invoke", true, "invocation", detail::kTypeString).finish<63>();
inline constexpr auto kReleaseClientRecord =
    detail::function_record("release_client", false, "client_id", detail::kTypeNothing)
        .finish<70>();
inline constexpr auto kErrorRecord = detail::error_record().finish<215>();

// 64-bit FNV-1a over the bytes, folded to 16 bits by XOR of its four quarters.
constexpr std::uint16_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ULL;
  }
  return static_cast<std::uint16_t>(hash ^ (hash >> 16) ^ (hash >> 32) ^ (hash >> 48));
}

}  // namespace zq_uniffi_core::metadata
