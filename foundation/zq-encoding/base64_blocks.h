#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Base64 decoded 32 symbols at a time with vector instructions, where the
// processor has them (x86-64 with AVX2); the scalar decoder does the rest.
namespace zq_encoding::detail {

inline constexpr std::string_view kBase64Symbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64UrlSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

enum class Base64Alphabet { Standard, Url };

inline constexpr std::size_t kBase64BlockSymbols = 32;
inline constexpr std::size_t kBase64BlockBytes = 24;

// Whether decode_base64_blocks runs on this processor (found out once).
bool base64_blocks_supported();

// Decodes the leading blocks of 32 symbols of `text` into the front of
// `out`, stopping before the first block that holds a character outside
// the alphabet or whose 24 bytes do not fit in `out`. Returns the number of
// symbols decoded, a multiple of 32 (their bytes are three for every four
// symbols). Reads and writes nothing outside the two spans, and writes a
// block's bytes only after reading the block, so `out` may begin at or
// before `text` in one buffer. Only where base64_blocks_supported().
std::size_t decode_base64_blocks(Base64Alphabet alphabet, std::string_view text,
                                 std::span<std::uint8_t> out);

}  // namespace zq_encoding::detail
