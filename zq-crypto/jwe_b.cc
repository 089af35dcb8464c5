#include "zq-crypto/jwe_b.h"

#include "foundation/json/read.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-encoding/format.h"
#include "zq-crypto/record_fields.h"

namespace zq_crypto::jwe_b {
namespace {

using record_fields::read_into;
using record_fields::take;

using zq_json::Presence;
using zq_json::Reader;
using Bytes = std::vector<std::uint8_t>;

constexpr zq_json::Field kFields[] = {
    {"cty", Presence::kRequired},  {"kid", Presence::kRequired},   {"enc", Presence::kRequired},
    {"iv", Presence::kDefaulted},  {"data", Presence::kDefaulted}, {"alg", Presence::kDefaulted},
    {"p2c", Presence::kDefaulted}, {"p2s", Presence::kDefaulted},
};
constexpr zq_json::RecordSpec kSpec{"struct JweB", kFields};

template <typename Out>
zq_json::Status assign_bytes(Reader& reader, std::optional<Out>& slot) {
  auto value = zq_encoding::format::base64url::deserialize_as<Out>(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  slot = std::move(*value);
  return {};
}

void write_bytes(zq_json::Writer& writer, std::string_view key, const Bytes& bytes) {
  writer.key(key);
  writer.string(zq_encoding::base64url(bytes));
}

// Every field as read, "data" decoded into `Data`.
template <typename Data>
struct Fields {
  std::optional<std::string> cty;
  std::optional<keys::KeyId> kid;
  std::optional<jwk::KeyAlgorithm> enc;
  std::optional<Bytes> iv, p2s;
  std::optional<Data> data;
  std::optional<std::string> alg;
  std::optional<std::uint32_t> p2c;

  JweB header() {
    return JweB{.cty = take(cty),
                .kid = take(kid),
                .enc = take(enc),
                .iv = std::move(iv),
                .data = std::nullopt,
                .alg = std::move(alg),
                .p2c = p2c,
                .p2s = std::move(p2s)};
  }
};

template <typename Data>
std::expected<Fields<Data>, zq_json::Error> read_fields(Reader& reader) {
  Fields<Data> f;
  auto read =
      zq_json::read_record(reader, kSpec, [&](std::size_t field, Reader& r) -> zq_json::Status {
        switch (field) {
          case 0:
            return read_into(r, f.cty, zq_json::read_string);
          case 1:
            return read_into(r, f.kid, keys::KeyId::deserialize);
          case 2:
            return read_into(r, f.enc, jwk::read_enum<jwk::KeyAlgorithm>);
          case 3:
            return assign_bytes(r, f.iv);
          case 4:
            return assign_bytes(r, f.data);
          case 5:
            return zq_json::read_optional_into(r, f.alg, zq_json::read_string);
          case 6:
            return zq_json::read_optional_into(r, f.p2c, zq_json::read_u32);
          default:
            return assign_bytes(r, f.p2s);
        }
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return f;
}

}  // namespace

std::expected<JweB, zq_json::Error> JweB::deserialize(Reader& reader) {
  auto fields = read_fields<Bytes>(reader);
  if (!fields) return std::unexpected(std::move(fields.error()));
  JweB blob = fields->header();
  blob.data = std::move(fields->data);
  return blob;
}

std::expected<JweB, zq_json::Error> JweB::from_json(std::string_view text) {
  return zq_json::from_text(text, deserialize);
}

std::expected<JweB::ForOpening, zq_json::Error> JweB::from_json_for_opening(std::string_view text) {
  auto fields = zq_json::from_text(text, read_fields<zq_opaque_types::SecretBytes>);
  if (!fields) return std::unexpected(std::move(fields.error()));
  return ForOpening{fields->header(), std::move(fields->data)};
}

std::expected<JweB, zq_json::Error> JweB::from_json_value(const zq_json::Value& value) {
  return zq_json::from_value(value, deserialize);
}

std::expected<std::optional<JweB>, zq_json::Error> JweB::deserialize_optional(Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

zq_json::Value JweB::serialize() const {
  zq_json::Object object;
  object.append("cty", cty);
  object.append("kid", kid.serialize());
  object.append("enc", jwk::enum_to_value(enc));
  if (iv) object.append("iv", zq_encoding::base64url(*iv));
  if (data) object.append("data", zq_encoding::base64url(*data));
  if (alg) object.append("alg", *alg);
  if (p2c) object.append("p2c", zq_json::Value(std::uint64_t{*p2c}));
  if (p2s) object.append("p2s", zq_encoding::base64url(*p2s));
  return object;
}

void JweB::write(zq_json::Writer& writer) const {
  const std::string kid_text = kid.to_text();
  writer.begin_object();
  writer.key("cty");
  writer.string(cty);
  writer.key("kid");
  writer.string(kid_text);
  writer.key("enc");
  jwk::write_enum(writer, enc);
  if (iv) write_bytes(writer, "iv", *iv);
  if (data) write_bytes(writer, "data", *data);
  if (alg) {
    writer.key("alg");
    writer.string(*alg);
  }
  if (p2c) {
    writer.key("p2c");
    writer.u64(*p2c);
  }
  if (p2s) write_bytes(writer, "p2s", *p2s);
  writer.end_object();
}

std::expected<std::string, EncDataError> JweB::to_json() const {
  std::string text;
  text.reserve(128);
  zq_json::Writer writer(text);
  write(writer);
  return text;
}

}  // namespace zq_crypto::jwe_b
