#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/read.h"
#include "foundation/json/reader.h"
#include "foundation/json/writer.h"
#include "foundation/zq-encoding/encoding.h"

// Byte fields of JSON records as base64url text.
namespace zq_encoding::format {

// An optional byte field.
namespace base64url {

// Absent: null; present: its unpadded base64url text as a JSON string.
void serialize(zq_json::Writer& writer, const std::optional<Bytes>& bytes);

// The bytes of a byte field's text: its from_base64url decoding, written
// to the room that `room(size)` gives for its `size` bytes (a
// std::uint8_t*). Nothing when the text does not decode: the field is then
// absent (no error), and the room, if it was asked for, may hold part of
// the bytes. The room may begin at or before the text in one buffer: no
// symbol is overwritten before it is read. Every reader of an optional
// byte field decodes it here.
template <typename Room>
std::optional<std::span<std::uint8_t>> decode_field(std::string_view text, Room&& room) {
  const std::string_view symbols = detail::strip_trailing_padding(text);
  auto size = decoded_size(Decoder::Base64Url, symbols);
  if (!size) return std::nullopt;
  const std::span<std::uint8_t> out(room(*size), *size);
  if (!decode_into(Decoder::Base64Url, symbols, out)) return std::nullopt;
  return out;
}

// Null: absent. A string: decode_field's bytes, or absent. Any other value:
// the reader's type error.
std::expected<std::optional<Bytes>, zq_json::Error> deserialize(zq_json::Reader& reader);

// The same, decoded into `Out` (a wiping container for secret bytes),
// straight from the reader's text: a long field is never copied first.
template <typename Out>
std::expected<std::optional<Out>, zq_json::Error> deserialize_as(zq_json::Reader& reader) {
  auto is_null = zq_json::read_null_if_next(reader);
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::nullopt;
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<Out> bytes;
  if (!decode_field(text->text, [&](std::size_t size) { return bytes.emplace(size, 0).data(); })) {
    return std::nullopt;
  }
  return bytes;
}

// The byte field the text reader stands at, when it is a long plain string
// of base64url (its text at least 4,096 bytes from the string to the end),
// decoded into the front of `text`, the buffer the reader reads, as the
// reader reads it (TextReader::read_string_in_place): its symbols are read
// once, since the decoder refuses every byte that a JSON string scan looks
// for. The number of bytes, the decoding of deserialize; nothing for any
// other value (null, a short string, an escape, a byte outside the
// alphabet, no closing quote), the reader then standing where it did and
// the text from the field on being as it was, to be read the usual way.
// Either way the text before the field may have changed: nothing may read
// it again (what was read from it must be copies).
std::expected<std::optional<std::size_t>, zq_json::Error> read_in_place(
    zq_json::TextReader& reader, std::span<std::uint8_t> text);

}  // namespace base64url

// A required byte field.
namespace expected_base64url {

// A JSON string decoded with from_base64url. Another value fails with the
// reader's type error; a string that does not decode with the error
// "not a base64url string".
std::expected<Bytes, zq_json::Error> deserialize(zq_json::Reader& reader);

}  // namespace expected_base64url

}  // namespace zq_encoding::format
