/*
 * Reads JSON Web Key records of five kinds and writes the general one, Jwk. Each kind is described
 * by a constant table of its members, their order and whether they are required. read_members runs
 * the record reader over such a table, and read_member puts each value into a slot of the shared
 * Members struct. The record's own `deserialize` then takes out the slots its table declares.
 * Required slots may be taken without a check only because a successful read has already proved
 * them filled, so table and `deserialize` have to change together.
 */
#include "zq-crypto/jwk.h"

#include <cstdint>
#include <utility>

#include "foundation/json/read.h"
#include "zq-crypto/record_fields.h"

namespace zq_crypto::jwk {
namespace {

using record_fields::read_into;
using record_fields::take;

using zq_json::Presence;
using zq_json::Reader;
using Status = zq_json::Status;

// read_member only tells required from the rest; the difference between optional and defaulted is
// left to the record spec.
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

// For the elliptic-curve records, whose kid stays the text as read and is not made into a KeyId.
std::expected<std::string, zq_json::Error> read_kid_text(Reader& reader) {
  return zq_json::read_string(reader);
}

template <typename Record>
std::expected<Record, zq_json::Error> read_whole(std::string_view text) {
  return zq_json::from_text(text, Record::deserialize);
}

// A view, not a copy: `bytes` must outlive the read. The length comes from the span, so no
// terminating zero is needed.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Every member a key record may have; each record declares some of them,
// in its own order.
enum class Member : std::uint8_t {
  kKty,
  kKid,
  kAlg,
  kCrv,
  kExt,
  kKeyOps,
  kK,
  kN,
  kE,
  kD,
  kP,
  kQ,
  kDp,
  kDq,
  kQi,
  kX,
  kY,
};
// Has to name the final enumerator, so it changes when a member is added after kY.
constexpr Member last_value(Member) { return Member::kY; }

// The key as spelled in the JSON text. The record specs below take their keys from here, so a
// member has the same spelling in each record that declares it.
constexpr std::string_view member_key(Member member) {
  using enum Member;
  switch (member) {
    case kKty:
      return "kty";
    case kKid:
      return "kid";
    case kAlg:
      return "alg";
    case kCrv:
      return "crv";
    case kExt:
      return "ext";
    case kKeyOps:
      return "key_ops";
    case kK:
      return "k";
    case kN:
      return "n";
    case kE:
      return "e";
    case kD:
      return "d";
    case kP:
      return "p";
    case kQ:
      return "q";
    case kDp:
      return "dp";
    case kDq:
      return "dq";
    case kQi:
      return "qi";
    case kX:
      return "x";
    case kY:
      return "y";
  }
  return {};
}

using enum Member;

using Layout = zq_json::KeyedField<Member>;

// Only "kid" is required. "k" and "ext" may be null, which Jwk::serialize relies on, as it writes
// null for them when they are absent.
constexpr Layout kJwkFields[] = {
    {kKty, kDefaulted}, {kKid, kRequired},  {kAlg, kDefaulted},
    {kK, kOptional},    {kExt, kDefaulted}, {kKeyOps, kDefaulted},
};
constexpr auto kJwkSpec = zq_json::record_spec<member_key>("struct Jwk", kJwkFields);

// The primes and the values derived from them ("p", "q", "dp", "dq", "qi") are required along with
// "d", so a private key given by "n", "e" and "d" alone is refused.
constexpr Layout kJwkRsaFields[] = {
    {kKty, kRequired},     {kKid, kRequired}, {kAlg, kRequired}, {kN, kRequired},
    {kE, kRequired},       {kD, kRequired},   {kP, kRequired},   {kQ, kRequired},
    {kDp, kRequired},      {kDq, kRequired},  {kQi, kRequired},  {kExt, kDefaulted},
    {kKeyOps, kDefaulted},
};
constexpr auto kJwkRsaSpec = zq_json::record_spec<member_key>("struct JwkRsa", kJwkRsaFields);

// There is no "alg" here; the curve is given by "crv". "y" may be null, while "x" and the private
// "d" must hold values.
constexpr Layout kJwkEcFields[] = {
    {kKty, kRequired}, {kKid, kRequired}, {kExt, kDefaulted}, {kKeyOps, kDefaulted},
    {kCrv, kRequired}, {kX, kRequired},   {kY, kOptional},    {kD, kRequired},
};
constexpr auto kJwkEcSpec = zq_json::record_spec<member_key>("struct JwkEc", kJwkEcFields);

// "e" stands before "n", the reverse of the private record. The order matters when a record is
// read by position, so the two tables cannot be swapped or sorted.
constexpr Layout kJwkRsaPublicFields[] = {
    {kKty, kRequired}, {kKid, kRequired},  {kAlg, kRequired},     {kE, kRequired},
    {kN, kRequired},   {kExt, kDefaulted}, {kKeyOps, kDefaulted},
};
constexpr auto kJwkRsaPublicSpec =
    zq_json::record_spec<member_key>("struct JwkRsaPublicKey", kJwkRsaPublicFields);

// The private record without "d", and with the curve and its coordinates ahead of "ext" and
// "key_ops".
constexpr Layout kJwkEcPublicFields[] = {
    {kKty, kRequired}, {kKid, kRequired},  {kCrv, kRequired},     {kX, kRequired},
    {kY, kOptional},   {kExt, kDefaulted}, {kKeyOps, kDefaulted},
};
constexpr auto kJwkEcPublicSpec =
    zq_json::record_spec<member_key>("struct JwkEcPublicKey", kJwkEcPublicFields);

// Every member a key record may have, read into optional slots; each record
// reader takes out the members its record declares.
struct Members {
  // Of `kid` and `kid_text` a read fills at most one, as its KidForm says. An empty slot means
  // that the member was missing, null, or not declared by the record.
  std::optional<KeyType> kty;
  std::optional<keys::KeyId> kid;
  std::optional<std::string> kid_text;  // the elliptic-curve records' kid
  std::optional<KeyAlgorithm> alg;
  std::optional<ec::NamedCurve> crv;
  // `d` serves both families: the private exponent of an RSA key and the private value of an
  // elliptic-curve key.
  std::optional<JwkKeyComponent> k, n, e, d, p, q, dp, dq, qi, x, y;
  std::optional<bool> ext;
  std::optional<std::vector<KeyOp>> key_ops;
};

// Which slot "kid" goes to. The form passed to read_members must match the slot that the record's
// `deserialize` takes, or it would take from an empty one.
enum class KidForm : std::uint8_t { kKeyId, kText };

// Reads one member into its slot. A required member must hold a value; any
// other may be null, which leaves its slot empty.
Status read_member(Reader& reader, Member member, Presence presence, KidForm kid_form,
                   Members& members) {
  // Picks the reader by presence. With the elliptic-curve table, "y": null leaves `y` empty, while
  // "x": null goes to the reader for required values and fails.
  const auto into = [&](auto& slot, auto read) {
    return presence == kRequired ? read_into(reader, slot, read)
                                 : read_nullable_into(reader, slot, read);
  };
  const auto component = [&](std::optional<JwkKeyComponent>& slot) {
    return into(slot, JwkKeyComponent::deserialize);
  };
  switch (member) {
    case kKty:
      return into(members.kty, read_enum<KeyType>);
    case kKid:
      return kid_form == KidForm::kKeyId ? into(members.kid, keys::KeyId::deserialize)
                                         : into(members.kid_text, read_kid_text);
    case kAlg:
      return into(members.alg, read_enum<KeyAlgorithm>);
    case kCrv:
      return into(members.crv, read_enum<ec::NamedCurve>);
    case kExt:
      return into(members.ext, zq_json::read_bool);
    case kKeyOps:
      return into(members.key_ops, read_key_ops);
    case kK:
      return component(members.k);
    case kN:
      return component(members.n);
    case kE:
      return component(members.e);
    case kD:
      return component(members.d);
    case kP:
      return component(members.p);
    case kQ:
      return component(members.q);
    case kDp:
      return component(members.dp);
    case kDq:
      return component(members.dq);
    case kQi:
      return component(members.qi);
    case kX:
      return component(members.x);
    case kY:
      return component(members.y);
  }
  // Reached only for a value that is none of the enumerators.
  return {};
}

// `N` is the length of the table, deduced from the spec, so one template serves all five records.
// On an error the members read so far are discarded.
template <std::size_t N>
std::expected<Members, zq_json::Error> read_members(Reader& reader,
                                                    const zq_json::KeyedRecordSpec<Member, N>& spec,
                                                    KidForm kid_form) {
  Members members;
  auto read = zq_json::read_record(reader, spec, [&](Member member, Reader& r) {
    // Presence is looked up in the spec for each member, since the same one can differ between
    // records: "kty" is defaulted in Jwk and required in the other four.
    return read_member(r, member, spec.presence(member), kid_form, members);
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return members;
}

}  // namespace

std::expected<Jwk, zq_json::Error> Jwk::deserialize(Reader& reader) {
  auto m = read_members(reader, kJwkSpec, KidForm::kKeyId);
  if (!m) return std::unexpected(std::move(m.error()));
  // Only `kid` is taken as a required value. The other slots pass over as optionals, so a member
  // that was absent or null stays empty in the Jwk.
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

// Members follow the order of kJwkFields. Absent ones are treated in two ways: "kty", "alg" and
// "key_ops" are left out, but "k" and "ext" are written as null. A Jwk with nothing but a kid thus
// gives three members: "kid", "k": null and "ext": null. The value holds the key itself when `k`
// is set.
zq_json::Value Jwk::serialize() const {
  zq_json::Object object;
  if (kty) object.append("kty", enum_to_value(*kty));
  object.append("kid", kid.serialize());
  if (alg) object.append("alg", enum_to_value(*alg));
  object.append("k", k ? k->serialize() : zq_json::Value(nullptr));
  object.append("ext", ext ? zq_json::Value(*ext) : zq_json::Value(nullptr));
  // An empty list is still written, as an empty array; only an absent one is left out.
  if (key_ops) {
    zq_json::Array ops;
    ops.reserve(key_ops->size());
    for (KeyOp op : *key_ops) ops.push_back(enum_to_value(op));
    object.append("key_ops", std::move(ops));
  }
  return object;
}

// Each component is taken as required, in step with kJwkRsaFields; only `ext` and `key_ops` may
// come out empty.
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
  // Designated initializers must follow the order in which the struct declares its fields. The
  // order of the JSON members is set by the table alone. `y` is moved as an optional, since it may
  // be empty.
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
  // The result has the public "n" and "e" only; the table declares no private component.
  return JwkRsaPublicKey{.kty = take(m->kty),
                         .kid = take(m->kid),
                         .alg = take(m->alg),
                         .e = take(m->e),
                         .n = take(m->n),
                         .ext = m->ext,
                         .key_ops = std::move(m->key_ops)};
}

// Uses the text form of the kid, as JwkEc does, so the kids of a key pair's two halves can be
// compared as strings.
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

// Null gives an empty optional and is a success; any other value must be a whole, valid record, or
// the error is passed on.
std::expected<std::optional<JwkEcPublicKey>, zq_json::Error> JwkEcPublicKey::deserialize_optional(
    Reader& reader) {
  return zq_json::read_optional(reader, deserialize);
}

}  // namespace zq_crypto::jwk
