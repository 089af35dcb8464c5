#include "zq-crypto/jwk.h"

#include <cstdint>
#include <utility>

#include "foundation/json/read.h"
#include "foundation/unreachable/unreachable.h"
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

// Every member a key record may have, read into optional slots; each record
// reader takes out the members its record declares.
struct Members {
  std::optional<KeyType> kty;
  std::optional<keys::KeyId> kid;
  std::optional<std::string> kid_text;  // the elliptic-curve records' kid
  std::optional<KeyAlgorithm> alg;
  std::optional<ec::NamedCurve> crv;
  std::optional<JwkKeyComponent> k, n, e, d, p, q, dp, dq, qi, x, y;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

enum class KidForm : std::uint8_t { kKeyId, kText };

std::optional<JwkKeyComponent>& component_slot(Members& members, std::string_view key) {
  const std::pair<std::string_view, std::optional<JwkKeyComponent> Members::*> slots[] = {
      {"k", &Members::k},   {"n", &Members::n}, {"e", &Members::e},   {"d", &Members::d},
      {"p", &Members::p},   {"q", &Members::q}, {"dp", &Members::dp}, {"dq", &Members::dq},
      {"qi", &Members::qi}, {"x", &Members::x}, {"y", &Members::y},
  };
  for (const auto& [name, slot] : slots) {
    if (name == key) return members.*slot;
  }
  zq_unreachable::unreachable("key record field without a slot");
}

// Reads one member into its slot. A required member must hold a value; any
// other may be null, which leaves its slot empty.
Status read_member(Reader& reader, const Field& field, KidForm kid_form, Members& members) {
  const auto into = [&](auto& slot, auto read) {
    return field.presence == kRequired ? read_into(reader, slot, read)
                                       : read_nullable_into(reader, slot, read);
  };
  if (field.key == "kty") return into(members.kty, read_enum<KeyType>);
  if (field.key == "kid") {
    return kid_form == KidForm::kKeyId ? into(members.kid, keys::KeyId::deserialize)
                                       : into(members.kid_text, read_kid_text);
  }
  if (field.key == "alg") return into(members.alg, read_enum<KeyAlgorithm>);
  if (field.key == "crv") return into(members.crv, read_enum<ec::NamedCurve>);
  if (field.key == "ext") return into(members.ext, zq_json::read_bool);
  if (field.key == "key_ops") return into(members.key_ops, read_key_ops);
  return into(component_slot(members, field.key), JwkKeyComponent::deserialize);
}

std::expected<Members, zq_json::Error> read_members(Reader& reader, const RecordSpec& spec,
                                                    KidForm kid_form) {
  Members members;
  auto read = zq_json::read_record(reader, spec, [&](std::size_t field, Reader& r) {
    return read_member(r, spec.fields[field], kid_form, members);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return members;
}

}  // namespace

std::expected<Jwk, zq_json::Error> Jwk::deserialize(Reader& reader) {
  auto m = read_members(reader, kJwkSpec, KidForm::kKeyId);
  if (!m) return std::unexpected(std::move(m.error()));
  return Jwk{.kty = m->kty,
             .kid = take(m->kid),
             .alg = m->alg,
             .k = std::move(m->k),
             .ext = m->ext,
             .key_ops = std::move(m->key_ops)};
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
  auto m = read_members(reader, kJwkRsaSpec, KidForm::kKeyId);
  if (!m) return std::unexpected(std::move(m.error()));
  return JwkRsa{.kty = take(m->kty),
                .kid = take(m->kid),
                .alg = take(m->alg),
                .n = take(m->n),
                .e = take(m->e),
                .d = take(m->d),
                .p = take(m->p),
                .q = take(m->q),
                .dp = take(m->dp),
                .dq = take(m->dq),
                .qi = take(m->qi),
                .ext = m->ext,
                .key_ops = std::move(m->key_ops)};
}

std::expected<JwkRsa, zq_json::Error> JwkRsa::from_json(std::span<const std::uint8_t> bytes) {
  return read_whole<JwkRsa>(as_text(bytes));
}

std::expected<JwkEc, zq_json::Error> JwkEc::deserialize(Reader& reader) {
  auto m = read_members(reader, kJwkEcSpec, KidForm::kText);
  if (!m) return std::unexpected(std::move(m.error()));
  return JwkEc{.kty = take(m->kty),
               .kid = take(m->kid_text),
               .ext = m->ext,
               .key_ops = std::move(m->key_ops),
               .crv = take(m->crv),
               .x = take(m->x),
               .y = std::move(m->y),
               .d = take(m->d)};
}

std::expected<JwkEc, zq_json::Error> JwkEc::from_json(std::span<const std::uint8_t> bytes) {
  return read_whole<JwkEc>(as_text(bytes));
}

std::expected<JwkRsaPublicKey, zq_json::Error> JwkRsaPublicKey::deserialize(Reader& reader) {
  auto m = read_members(reader, kJwkRsaPublicSpec, KidForm::kKeyId);
  if (!m) return std::unexpected(std::move(m.error()));
  return JwkRsaPublicKey{.kty = take(m->kty),
                         .kid = take(m->kid),
                         .alg = take(m->alg),
                         .e = take(m->e),
                         .n = take(m->n),
                         .ext = m->ext,
                         .key_ops = std::move(m->key_ops)};
}

std::expected<JwkEcPublicKey, zq_json::Error> JwkEcPublicKey::deserialize(Reader& reader) {
  auto m = read_members(reader, kJwkEcPublicSpec, KidForm::kText);
  if (!m) return std::unexpected(std::move(m.error()));
  return JwkEcPublicKey{.kty = take(m->kty),
                        .kid = take(m->kid_text),
                        .crv = take(m->crv),
                        .x = take(m->x),
                        .y = std::move(m->y),
                        .ext = m->ext,
                        .key_ops = std::move(m->key_ops)};
}

std::expected<std::optional<JwkEcPublicKey>, zq_json::Error> JwkEcPublicKey::deserialize_optional(
    Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

}  // namespace zq_crypto::jwk
