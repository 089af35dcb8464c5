#include "foundation/zq-encoding/format.h"

#include <string>
#include <string_view>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/zq-encoding/base64_blocks.h"

namespace zq_encoding::format {

namespace base64url {
namespace {

// Text at least this long from the string on is worth decoding in place at
// once; shorter text goes the usual way.
constexpr std::size_t kInPlaceMinimum = 4096;

// The end of a plain base64url string after its whole groups of symbols:
// its last symbols (fewer than four), any "=" padding and the closing
// quote. Those symbols and the length up to and including the quote;
// nothing when `rest` starts otherwise.
struct StringEnd {
  std::string_view symbols;
  std::size_t length = 0;
};
std::optional<StringEnd> plain_base64url_end(std::string_view rest) {
  auto is_symbol = [](char c) {
    return detail::kBase64UrlSymbols.find(c) != std::string_view::npos;
  };
  std::size_t at = 0;
  while (at < rest.size() && at < 3 && is_symbol(rest[at])) ++at;
  const std::size_t symbols = at;
  while (at < rest.size() && rest[at] == '=') ++at;
  if (at == rest.size() || rest[at] != '"') return std::nullopt;
  return StringEnd{rest.substr(0, symbols), at + 1};
}

}  // namespace

void serialize(zq_json::Writer& writer, const std::optional<Bytes>& bytes) {
  if (bytes) {
    writer.string(zq_encoding::base64url<std::string>(*bytes));
  } else {
    writer.null();
  }
}

std::expected<std::optional<Bytes>, zq_json::Error> deserialize(zq_json::Reader& reader) {
  return deserialize_as<Bytes>(reader);
}

std::expected<std::optional<std::size_t>, zq_json::Error> read_in_place(
    zq_json::TextReader& reader, std::span<std::uint8_t> text) {
  std::optional<std::size_t> size;
  // Decodes the string whose text starts at `start` into the front of
  // `text`, or restores its text. Decoding writes over text already read
  // only: the symbols of the whole groups decoded, which encoding their
  // bytes gives back, the opening quote, and the text before it.
  auto decode = [&](std::size_t start) -> std::optional<std::size_t> {
    if (text.size() - start < kInPlaceMinimum) return std::nullopt;
    char* const symbols = reinterpret_cast<char*>(text.data()) + start;
    const std::string_view rest(symbols, text.size() - start);
    const std::size_t decoded = detail::decode_base64url_groups(rest, text.data());
    const std::size_t whole = decoded / 4 * 3;
    if (auto end = plain_base64url_end(rest.substr(decoded))) {
      if (auto last =
              decode_field(end->symbols, [&](std::size_t) { return text.data() + whole; })) {
        size = whole + last->size();
        return start + decoded + end->length;
      }
    }
    detail::encode_base64url_groups_backward(text.first(whole), symbols);
    text[start - 1] = '"';
    return std::nullopt;
  };
  auto read = reader.read_string_in_place(decode);
  if (!read) return std::unexpected(std::move(read.error()));
  return size;
}

}  // namespace base64url

namespace expected_base64url {

std::expected<Bytes, zq_json::Error> deserialize(zq_json::Reader& reader) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  auto bytes = from_base64url<Bytes>(text->text);
  if (!bytes)
    return std::unexpected(reader.locate(zq_json::Error::custom("not a base64url string")));
  return std::move(*bytes);
}

}  // namespace expected_base64url

}  // namespace zq_encoding::format
