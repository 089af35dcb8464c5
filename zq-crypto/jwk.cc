#include "zq-crypto/jwk.h"

#include "foundation/json/read.h"
#include "zq-crypto/record_fields.h"

namespace zq_crypto::jwk {
namespace {

using record_fields::read_into;
using record_fields::take;

using zq_json::Field;
using zq_json::Presence;
using zq_json::Reader;
using zq_json::RecordSpec;
using Status = zq_json::Status;

constexpr Presence kRequired = Presence::kRequired;
constexpr Presence kOptional = Presence::kOptional;
constexpr Presence kDefaulted = Presence::kDefaulted;

// Field readers: each reads one value into its slot. Optional slots take
// null as absent.

template <typename T, typename ReadFn>
Status read_nullable_into(Reader& reader, std::optional<T>& slot, ReadFn read) {
  return zq_json::read_optional_into(reader, slot, read);
}

std::expected<std::vector<KeyOp>, zq_json::Error> read_key_ops(Reader& reader) {
  return zq_json::read_vector(reader, read_enum<KeyOp>);
}

std::expected<std::string, zq_json::Error> read_kid_text(Reader& reader) {
  return zq_json::read_string(reader);
}

template <typename Record>
std::expected<Record, zq_json::Error> read_whole(std::string_view text) {
  return zq_json::from_text(text, Record::deserialize);
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr Field kJwkFields[] = {
    {"kty", kDefaulted}, {"kid", kRequired},  {"alg", kDefaulted},
    {"k", kOptional},    {"ext", kDefaulted}, {"key_ops", kDefaulted},
};
constexpr RecordSpec kJwkSpec{"struct Jwk", kJwkFields};

constexpr Field kJwkRsaFields[] = {
    {"kty", kRequired},      {"kid", kRequired}, {"alg", kRequired}, {"n", kRequired},
    {"e", kRequired},        {"d", kRequired},   {"p", kRequired},   {"q", kRequired},
    {"dp", kRequired},       {"dq", kRequired},  {"qi", kRequired},  {"ext", kDefaulted},
    {"key_ops", kDefaulted},
};
constexpr RecordSpec kJwkRsaSpec{"struct JwkRsa", kJwkRsaFields};

constexpr Field kJwkEcFields[] = {
    {"kty", kRequired}, {"kid", kRequired}, {"ext", kDefaulted}, {"key_ops", kDefaulted},
    {"crv", kRequired}, {"x", kRequired},   {"y", kOptional},    {"d", kRequired},
};
constexpr RecordSpec kJwkEcSpec{"struct JwkEc", kJwkEcFields};

constexpr Field kJwkRsaPublicFields[] = {
    {"kty", kRequired}, {"kid", kRequired},  {"alg", kRequired},      {"e", kRequired},
    {"n", kRequired},   {"ext", kDefaulted}, {"key_ops", kDefaulted},
};
constexpr RecordSpec kJwkRsaPublicSpec{"struct JwkRsaPublicKey", kJwkRsaPublicFields};

constexpr Field kJwkEcPublicFields[] = {
    {"kty", kRequired}, {"kid", kRequired},  {"crv", kRequired},      {"x", kRequired},
    {"y", kOptional},   {"ext", kDefaulted}, {"key_ops", kDefaulted},
};
constexpr RecordSpec kJwkEcPublicSpec{"struct JwkEcPublicKey", kJwkEcPublicFields};

}  // namespace

std::expected<Jwk, zq_json::Error> Jwk::deserialize(Reader& reader) {
  std::optional<KeyType> kty;
  std::optional<keys::KeyId> kid;
  std::optional<KeyAlgorithm> alg;
  std::optional<JwkKeyComponent> k;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  auto read = zq_json::read_record(reader, kJwkSpec, [&](std::size_t field, Reader& r) -> Status {
    switch (field) {
      case 0:
        return read_nullable_into(r, kty, read_enum<KeyType>);
      case 1:
        return read_into(r, kid, keys::KeyId::deserialize);
      case 2:
        return read_nullable_into(r, alg, read_enum<KeyAlgorithm>);
      case 3:
        return read_nullable_into(r, k, JwkKeyComponent::deserialize);
      case 4:
        return read_nullable_into(r, ext, zq_json::read_bool);
      default:
        return read_nullable_into(r, key_ops, read_key_ops);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return Jwk{.kty = kty,
             .kid = take(kid),
             .alg = alg,
             .k = std::move(k),
             .ext = ext,
             .key_ops = std::move(key_ops)};
}

std::expected<Jwk, zq_json::Error> Jwk::from_json(std::string_view text) {
  return read_whole<Jwk>(text);
}

std::expected<Jwk, zq_json::Error> Jwk::from_json(std::span<const std::uint8_t> bytes) {
  return read_whole<Jwk>(as_text(bytes));
}

std::expected<Jwk, zq_json::Error> Jwk::from_json_value(const zq_json::Value& value) {
  return zq_json::from_value(value, deserialize);
}

zq_json::Value Jwk::serialize() const {
  zq_json::Object object;
  if (kty) object.append("kty", enum_to_value(*kty));
  object.append("kid", kid.serialize());
  if (alg) object.append("alg", enum_to_value(*alg));
  object.append("k", k ? k->serialize() : zq_json::Value(nullptr));
  object.append("ext", ext ? zq_json::Value(*ext) : zq_json::Value(nullptr));
  if (key_ops) {
    zq_json::Array ops;
    ops.reserve(key_ops->size());
    for (KeyOp op : *key_ops) ops.push_back(enum_to_value(op));
    object.append("key_ops", std::move(ops));
  }
  return object;
}

std::expected<JwkRsa, zq_json::Error> JwkRsa::deserialize(Reader& reader) {
  std::optional<KeyType> kty;
  std::optional<keys::KeyId> kid;
  std::optional<KeyAlgorithm> alg;
  std::optional<JwkKeyComponent> components[8];  // n, e, d, p, q, dp, dq, qi
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  auto read =
      zq_json::read_record(reader, kJwkRsaSpec, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return read_into(r, kty, read_enum<KeyType>);
          case 1:
            return read_into(r, kid, keys::KeyId::deserialize);
          case 2:
            return read_into(r, alg, read_enum<KeyAlgorithm>);
          case 11:
            return read_nullable_into(r, ext, zq_json::read_bool);
          case 12:
            return read_nullable_into(r, key_ops, read_key_ops);
          default:
            return read_into(r, components[field - 3], JwkKeyComponent::deserialize);
        }
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return JwkRsa{.kty = take(kty),
                .kid = take(kid),
                .alg = take(alg),
                .n = take(components[0]),
                .e = take(components[1]),
                .d = take(components[2]),
                .p = take(components[3]),
                .q = take(components[4]),
                .dp = take(components[5]),
                .dq = take(components[6]),
                .qi = take(components[7]),
                .ext = ext,
                .key_ops = std::move(key_ops)};
}

std::expected<JwkRsa, zq_json::Error> JwkRsa::from_json(std::span<const std::uint8_t> bytes) {
  return read_whole<JwkRsa>(as_text(bytes));
}

std::expected<JwkEc, zq_json::Error> JwkEc::deserialize(Reader& reader) {
  std::optional<KeyType> kty;
  std::optional<std::string> kid;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  std::optional<ec::NamedCurve> crv;
  std::optional<JwkKeyComponent> x, y, d;
  auto read = zq_json::read_record(reader, kJwkEcSpec, [&](std::size_t field, Reader& r) -> Status {
    switch (field) {
      case 0:
        return read_into(r, kty, read_enum<KeyType>);
      case 1:
        return read_into(r, kid, read_kid_text);
      case 2:
        return read_nullable_into(r, ext, zq_json::read_bool);
      case 3:
        return read_nullable_into(r, key_ops, read_key_ops);
      case 4:
        return read_into(r, crv, read_enum<ec::NamedCurve>);
      case 5:
        return read_into(r, x, JwkKeyComponent::deserialize);
      case 6:
        return read_nullable_into(r, y, JwkKeyComponent::deserialize);
      default:
        return read_into(r, d, JwkKeyComponent::deserialize);
    }
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return JwkEc{.kty = take(kty),
               .kid = take(kid),
               .ext = ext,
               .key_ops = std::move(key_ops),
               .crv = take(crv),
               .x = take(x),
               .y = std::move(y),
               .d = take(d)};
}

std::expected<JwkEc, zq_json::Error> JwkEc::from_json(std::span<const std::uint8_t> bytes) {
  return read_whole<JwkEc>(as_text(bytes));
}

std::expected<JwkRsaPublicKey, zq_json::Error> JwkRsaPublicKey::deserialize(Reader& reader) {
  std::optional<KeyType> kty;
  std::optional<keys::KeyId> kid;
  std::optional<KeyAlgorithm> alg;
  std::optional<JwkKeyComponent> e, n;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  auto read =
      zq_json::read_record(reader, kJwkRsaPublicSpec, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return read_into(r, kty, read_enum<KeyType>);
          case 1:
            return read_into(r, kid, keys::KeyId::deserialize);
          case 2:
            return read_into(r, alg, read_enum<KeyAlgorithm>);
          case 3:
            return read_into(r, e, JwkKeyComponent::deserialize);
          case 4:
            return read_into(r, n, JwkKeyComponent::deserialize);
          case 5:
            return read_nullable_into(r, ext, zq_json::read_bool);
          default:
            return read_nullable_into(r, key_ops, read_key_ops);
        }
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return JwkRsaPublicKey{.kty = take(kty),
                         .kid = take(kid),
                         .alg = take(alg),
                         .e = take(e),
                         .n = take(n),
                         .ext = ext,
                         .key_ops = std::move(key_ops)};
}

std::expected<JwkEcPublicKey, zq_json::Error> JwkEcPublicKey::deserialize(Reader& reader) {
  std::optional<KeyType> kty;
  std::optional<std::string> kid;
  std::optional<ec::NamedCurve> crv;
  std::optional<JwkKeyComponent> x, y;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
  auto read =
      zq_json::read_record(reader, kJwkEcPublicSpec, [&](std::size_t field, Reader& r) -> Status {
        switch (field) {
          case 0:
            return read_into(r, kty, read_enum<KeyType>);
          case 1:
            return read_into(r, kid, read_kid_text);
          case 2:
            return read_into(r, crv, read_enum<ec::NamedCurve>);
          case 3:
            return read_into(r, x, JwkKeyComponent::deserialize);
          case 4:
            return read_nullable_into(r, y, JwkKeyComponent::deserialize);
          case 5:
            return read_nullable_into(r, ext, zq_json::read_bool);
          default:
            return read_nullable_into(r, key_ops, read_key_ops);
        }
      });
  if (!read) return std::unexpected(std::move(read.error()));
  return JwkEcPublicKey{.kty = take(kty),
                        .kid = take(kid),
                        .crv = take(crv),
                        .x = take(x),
                        .y = std::move(y),
                        .ext = ext,
                        .key_ops = std::move(key_ops)};
}

std::expected<std::optional<JwkEcPublicKey>, zq_json::Error> JwkEcPublicKey::deserialize_optional(
    Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

}  // namespace zq_crypto::jwk
