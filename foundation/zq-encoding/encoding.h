#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/opaque/opaque_string.h"
#include "foundation/opaque/secret_bytes.h"

// Byte <-> text encodings with the RFC 4648 alphabets, most significant bit
// first. Every decoder has its own fixed rule on case, padding, stray
// characters and trailing bits (documented per function); the stored formats
// and the service depend on these rules exactly.
//
// Every function is a template over its result container. The default is
// the wiping one (SecretBytes from decoders, OpaqueString from encoders), so
// that secret bytes and texts never pass through a plain container; data
// that is not secret asks for one, e.g. `base64url<std::string>(nonce)`.
// Decoders return the whole result or a failure, never part of a result; a
// container holding a partial result is destroyed before the failure is
// returned.
namespace zq_encoding {

enum class DecodeErrorKind {
  InvalidSymbol,  // a character outside the alphabet
  InvalidLength,  // the symbols give no whole number of bytes
  TrailingBits,   // the bits of the last symbol beyond the last byte are not zero
};

struct DecodeError {
  DecodeErrorKind kind;
  // Index into the text given to the decoder: the offending character, the
  // first symbol of an incomplete final group, or the last symbol.
  std::size_t position;

  bool operator==(const DecodeError&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

// ---- Decoding into a buffer of one's own
//
// For code that places the bytes itself, and for the tests, the fuzzer and
// the benchmarks that hold the vector base64 code to the scalar one. No
// padding is removed here; from_base64 and from_base64url below remove it
// first, as their rules say.

enum class Decoder {
  Hex,            // the rules of from_hex
  Base32Lenient,  // of from_base32
  Base64,         // of from_base64_unpadded
  Base64Url,      // of from_base64url, without removing padding ("=" is no symbol)
};

// Number of bytes that `text` decodes to, after checking its length. Where
// the decoder skips no characters, symbols are checked here only when the
// length is wrong (so that a bad symbol is still reported first).
std::expected<std::size_t, DecodeError> decoded_size(Decoder decoder, std::string_view text);

// How base64 is decoded: by the fastest code for this processor (vector
// instructions where it has them), or only by the plain scalar code, which
// the tests and the fuzzer compare it with. Both give the same outcome.
enum class Base64Path { Fastest, Scalar };
// Decodes `text` (already sized by decoded_size) into `out`, checking every
// symbol. Reads the text front to back and writes each byte only after
// reading the symbols it comes from, so `out` may begin at or before `text`
// in one buffer: no symbol is overwritten before it is read.
std::expected<void, DecodeError> decode_into(Decoder decoder, std::string_view text,
                                             std::span<std::uint8_t> out,
                                             Base64Path path = Base64Path::Fastest);

namespace detail {

enum class Encoder { Base32, Base64Url };

// Decodes the leading whole groups of four base64url symbols of `text`
// into `out`, up to the last whole group or the first one that holds a
// character outside the alphabet (so no padding and no partial group): the
// number of symbols decoded, a multiple of four giving three bytes each.
// `out` needs room for text.size() / 4 * 3 bytes; as with decode_into it may
// begin at or before `text` in one buffer.
std::size_t decode_base64url_groups(std::string_view text, std::uint8_t* out);
// Undoes decode_base64url_groups: the whole groups of three `bytes` encoded
// to `text`, four symbols each, the last group first, so that `text` may
// begin at or after `bytes` in one buffer and gets back exactly the symbols
// those bytes were decoded from (whole groups decode one to one).
void encode_base64url_groups_backward(std::span<const std::uint8_t> bytes, char* text);
std::size_t encoded_size(Encoder encoder, std::size_t byte_count);
void encode_into(Encoder encoder, std::span<const std::uint8_t> bytes, std::span<char> out);

// Text with every "=" at its end removed.
std::string_view strip_trailing_padding(std::string_view text);

template <typename Out>
std::expected<Out, DecodeError> decode(Decoder decoder, std::string_view text) {
  auto size = decoded_size(decoder, text);
  if (!size) return std::unexpected(size.error());
  Out out(*size, 0);
  auto decoded = decode_into(decoder, text, std::span<std::uint8_t>(out.data(), out.size()));
  if (!decoded) return std::unexpected(decoded.error());
  return out;
}

template <typename Text>
Text encode(Encoder encoder, std::span<const std::uint8_t> bytes) {
  const std::size_t size = encoded_size(encoder, bytes.size());
  if constexpr (std::is_same_v<Text, zq_opaque_types::OpaqueString>) {
    return Text::written(size, [&](std::span<char> out) { encode_into(encoder, bytes, out); });
  } else {
    Text text(size, '\0');
    encode_into(encoder, bytes, std::span<char>(text.data(), text.size()));
    return text;
  }
}

}  // namespace detail

// Strict hexadecimal: only 0-9, a-f and A-F, even length, nothing skipped.
template <typename Out = zq_opaque_types::SecretBytes>
std::expected<Out, DecodeError> from_hex(std::string_view text) {
  return detail::decode<Out>(Decoder::Hex, text);
}

// Base32, upper case, without "=" padding (16 bytes give 26 characters).
template <typename Text = zq_opaque_types::OpaqueString>
Text base32(std::span<const std::uint8_t> bytes) {
  return detail::encode<Text>(detail::Encoder::Base32, bytes);
}

// Lenient base32: a-z count as A-Z; every character that is not one of the
// 32 symbols (padding, blanks, hyphens, 0, 1, 8, 9, non-ASCII) is dropped.
// What remains must have a valid length and zero trailing bits.
template <typename Out = zq_opaque_types::SecretBytes>
std::expected<Out, DecodeError> from_base32(std::string_view text) {
  return detail::decode<Out>(Decoder::Base32Lenient, text);
}

// Standard base64: trailing "=" (any number) removed, then only the 64
// standard symbols, a valid length and zero trailing bits.
template <typename Out = zq_opaque_types::SecretBytes>
std::expected<Out, DecodeError> from_base64(std::string_view text) {
  return detail::decode<Out>(Decoder::Base64, detail::strip_trailing_padding(text));
}

// Standard base64 without any padding: only the 64 standard symbols (an
// "=" anywhere is an invalid symbol), a valid length and zero trailing bits.
template <typename Out = zq_opaque_types::SecretBytes>
std::expected<Out, DecodeError> from_base64_unpadded(std::string_view text) {
  return detail::decode<Out>(Decoder::Base64, text);
}

// URL-safe base64 without "=" padding.
template <typename Text = zq_opaque_types::OpaqueString>
Text base64url(std::span<const std::uint8_t> bytes) {
  return detail::encode<Text>(detail::Encoder::Base64Url, bytes);
}

// URL-safe base64: trailing "=" (any number) removed, then only the 64
// URL-safe symbols and a valid length. Non-zero trailing bits are accepted
// and dropped.
template <typename Out = zq_opaque_types::SecretBytes>
std::expected<Out, DecodeError> from_base64url(std::string_view text) {
  return detail::decode<Out>(Decoder::Base64Url, detail::strip_trailing_padding(text));
}

}  // namespace zq_encoding
