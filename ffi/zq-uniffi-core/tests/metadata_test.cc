/*
 * Compares the constant metadata records with their expected bytes and checks the 16-bit checksum
 * computed over them. Since the checksum covers the whole record, a change to a function's name,
 * argument or error type shows up in both kinds of test.
 */
#include "ffi/zq-uniffi-core/metadata.h"

#include <gtest/gtest.h>

#include <string>

namespace zq_uniffi_core::metadata {
namespace {

using namespace std::string_literals;

// Builds the string from a range, not from a C string, because the records contain zero bytes.
template <std::size_t N>
std::string as_string(const std::array<std::uint8_t, N>& record) {
  return std::string(record.begin(), record.end());
}

// clang-format off
TEST(MetadataTest, NamespaceRecord) {
  // 0x0e is 14, the length of the name, so the record has 1 + 15 + 15 = 31 bytes.
  EXPECT_EQ(as_string(kNamespaceRecord), "\x06" "\x0e" "zq_uniffi_core" "\x0e" "zq_uniffi_core"s);
}

TEST(MetadataTest, FunctionRecords) {
  // The literals are split so that each hex escape ends where it should: "\x05Error" would read
  // the E as another hex digit. The s suffix applies to the joined literal and keeps its zero
  // bytes.
  EXPECT_EQ(as_string(kInitClientRecord),
            "\x00" "\x0e" "zq_uniffi_core" "\x0b" "init_client" "\x01"
            "\x01" "\x0d" "client_config" "\x0b"
            "\x17" "\x0b" "\x0e" "\x0e" "zq_uniffi_core" "\x05" "Error"
            "\x00\x00"s);
  EXPECT_EQ(as_string(kInvokeRecord),
            "\x00" "\x0e" "zq_uniffi_core" "\x06" "invoke" "\x01"
            "\x01" "\x0a" "invocation" "\x0b"
            "\x17" "\x0b" "\x0e" "\x0e" "zq_uniffi_core" "\x05" "Error"
            "\x00\x00"s);
  EXPECT_EQ(as_string(kReleaseClientRecord),
            "\x00" "\x0e" "zq_uniffi_core" "\x0e" "release_client" "\x00"
            "\x01" "\x09" "client_id" "\x0b"
            "\x17" "\xff" "\x0e" "\x0e" "zq_uniffi_core" "\x05" "Error"
            "\x00\x00"s);
}

TEST(MetadataTest, ErrorRecord) {
  // Documentation lengths are 16-bit little-endian: 1d 00 is 29 and 8c 00 is 140.
  const std::string fixed_part =
      "\x03" "\x0e" "zq_uniffi_core" "\x05" "Error" "\x01" "\x00"
      "\x01" "\x05" "Error" "\x00"
      "\x01" "\x03" "msg" "\x0b" "\x00" "\x00\x00"
      "\x1d\x00" "Any error ocurring in the SDK" "\x00"
      "\x8c\x00"s;
  const std::string record = as_string(kErrorRecord);
  // 75 fixed bytes and 140 of documentation make 215. The test stops here on a wrong size, since
  // substr throws when it starts past the end.
  ASSERT_EQ(record.size(), 215u);
  EXPECT_EQ(record.substr(0, fixed_part.size()), fixed_part);
  const std::string documentation = record.substr(fixed_part.size());
  EXPECT_EQ(documentation.size(), 140u);
  EXPECT_EQ(documentation.find('\0'), std::string::npos);
}
// clang-format on

TEST(ChecksumTest, IsFoldedFnv1a64) {
  // FNV-1a 64 of "" is cbf29ce484222325, of "a" af63dc4c8601ec8c, of "foobar"
  // 85944171f73967e8 (published test vectors), each folded by XOR of its
  // four 16-bit quarters.
  const auto bytes = [](std::string_view text) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                         text.size());
  };
  // Worked through: cbf2 ^ 9ce4 = 5716, ^ 8422 = d334, ^ 2325 = f011.
  EXPECT_EQ(checksum(bytes("")), 0xcbf2 ^ 0x9ce4 ^ 0x8422 ^ 0x2325);
  EXPECT_EQ(checksum(bytes("a")), 0xaf63 ^ 0xdc4c ^ 0x8601 ^ 0xec8c);
  EXPECT_EQ(checksum(bytes("foobar")), 0x8594 ^ 0x4171 ^ 0xf739 ^ 0x67e8);
}

TEST(ChecksumTest, TheThreeFunctionChecksumsDiffer) {
  const std::uint16_t init_client = checksum(kInitClientRecord);
  const std::uint16_t invoke = checksum(kInvokeRecord);
  const std::uint16_t release_client = checksum(kReleaseClientRecord);
  EXPECT_NE(init_client, invoke);
  EXPECT_NE(init_client, release_client);
  EXPECT_NE(invoke, release_client);
}

}  // namespace
}  // namespace zq_uniffi_core::metadata
