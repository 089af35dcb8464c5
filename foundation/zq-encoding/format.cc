#include "foundation/zq-encoding/format.h"

#include <string>
#include <utility>

#include "foundation/json/read.h"

namespace zq_encoding::format {

namespace base64url {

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
