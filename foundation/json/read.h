#pragma once

// Typed reading on top of zq_json::Reader: primitives, optionals, arrays,
// records (object or array form) and enumerations, with the messages of the
// usual record rules.
//
// A record reader, for example:
//
//   enum class PairKey { kId, kNote };
//   constexpr PairKey last_value(PairKey) { return PairKey::kNote; }
//   constexpr zq_json::Field pair_field(PairKey key) {
//     switch (key) {
//       case PairKey::kId:
//         return {"id"};
//       case PairKey::kNote:
//         return {"note", zq_json::Presence::kOptional};
//     }
//     return {};
//   }
//   constexpr auto kPair = zq_json::record_spec<pair_field>("struct Pair");
//
//   std::expected<Pair, zq_json::Error> read_pair(zq_json::Reader& reader) {
//     Pair pair;
//     auto done = zq_json::read_record(reader, kPair,
//         [&](PairKey key, zq_json::Reader& r) -> std::expected<void, zq_json::Error> {
//           switch (key) {
//             case PairKey::kId:
//               return zq_json::read_string_into(r, pair.id);
//             case PairKey::kNote:
//               return zq_json::read_optional_into(r, pair.note, zq_json::read_string);
//           }
//           return {};
//         });
//     if (!done) return std::unexpected(std::move(done.error()));
//     return pair;
//   }
//
//   auto pair = zq_json::from_text(text, read_pair);  // whole document

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/json/enum_names.h"
#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/text_reader.h"
#include "foundation/json/value.h"
#include "foundation/json/value_reader.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_json {

using Status = std::expected<void, Error>;

// ---- Primitives (the expectation each names in its invalid-type message)

std::expected<std::string, Error> read_string(Reader& reader);  // "a string"
// The same for a secret text: read straight into a wiping buffer.
std::expected<zq_opaque_types::OpaqueString, Error> read_secret_string(Reader& reader);
// A string without escape sequences, as it stands in the input; one with an
// escape fails with the invalid-type error expecting "a borrowed string".
// The view is valid until the next call on the reader.
std::expected<std::string_view, Error> read_borrowed_str(Reader& reader);
std::expected<bool, Error> read_bool(Reader& reader);  // "a boolean"
// Integers must be integer literals within range: another number fails
// with the invalid-type error, an integer out of range with the
// invalid-value error ("invalid value: integer `-1`, expected u32").
std::expected<std::uint64_t, Error> read_u64(Reader& reader);  // "u64"
std::expected<std::uint32_t, Error> read_u32(Reader& reader);  // "u32"
std::expected<std::uint16_t, Error> read_u16(Reader& reader);  // "u16"
std::expected<std::uint8_t, Error> read_u8(Reader& reader);    // "u8"
std::expected<std::int64_t, Error> read_i64(Reader& reader);   // "i64"
std::expected<std::int32_t, Error> read_i32(Reader& reader);   // "i32"
// Any number.
std::expected<double, Error> read_f64(Reader& reader);  // "f64"
std::expected<float, Error> read_f32(Reader& reader);   // "f32"
// Null only.
Status read_unit(Reader& reader);  // "unit"

// True when the next value is null, which is then consumed.
std::expected<bool, Error> read_null_if_next(Reader& reader);

// Store-into forms for field callbacks.
Status read_string_into(Reader& reader, std::string& out);
// For a secret text: read straight into a wiping buffer, with no plain copy.
Status read_string_into(Reader& reader, zq_opaque_types::OpaqueString& out);

// Reads null as nothing, anything else with `read_one`.
template <class ReadOne>
auto read_optional(Reader& reader, ReadOne&& read_one)
    -> std::expected<std::optional<typename std::invoke_result_t<ReadOne&, Reader&>::value_type>,
                     Error> {
  auto is_null = read_null_if_next(reader);
  if (!is_null) return std::unexpected(std::move(is_null.error()));
  if (*is_null) return std::nullopt;
  auto value = read_one(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional(std::move(*value));
}

template <class T, class ReadOne>
Status read_optional_into(Reader& reader, std::optional<T>& out, ReadOne&& read_one) {
  auto value = read_optional(reader, read_one);
  if (!value) return std::unexpected(std::move(value.error()));
  out = std::move(*value);
  return {};
}

// ---- Arrays

// A callback that reads one element or one field: Status(std::size_t, Reader&).
class ElementCallback {
 public:
  // Refers to `f`, which must outlive the call it is passed to.
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ElementCallback>)
      ElementCallback(F&& f)  // NOLINT: implicit on purpose, like a function_ref
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, std::size_t i, Reader& r) -> Status {
          return (*static_cast<std::remove_reference_t<F>*>(o))(i, r);
        }) {}
  Status operator()(std::size_t index, Reader& reader) const {
    return call_(object_, index, reader);
  }

 private:
  void* object_;
  Status (*call_)(void*, std::size_t, Reader&);
};

// Reads an array ("a sequence" otherwise), calling `each` with the index of
// every element, which it must consume.
Status read_array(Reader& reader, ElementCallback each);

// Reads an array into a vector with `read_one` for each element.
template <class ReadOne>
auto read_vector(Reader& reader, ReadOne&& read_one)
    -> std::expected<std::vector<typename std::invoke_result_t<ReadOne&, Reader&>::value_type>,
                     Error> {
  std::vector<typename std::invoke_result_t<ReadOne&, Reader&>::value_type> out;
  auto each = [&](std::size_t, Reader& r) -> Status {
    auto value = read_one(r);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
    return {};
  };
  auto done = read_array(reader, each);
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

// ---- Records

enum class Presence : std::uint8_t {
  kRequired,   // must be present in both forms
  kOptional,   // may be absent from an object; must hold its place in an array
  kDefaulted,  // may be absent from an object and cut off the end of an array
};

struct Field {
  std::string_view key;
  Presence presence = Presence::kRequired;
};

// A record's shape. `expecting` is its description in messages, e.g.
// "struct Item": "invalid type: X, expected struct Item" and
// "invalid length 2, expected struct Item with 9 elements". At most 64
// fields.
struct RecordSpec {
  std::string_view expecting;
  std::span<const Field> fields;

  // The index of the first required field, in declared order, that `seen`
  // (by index) does not mark: the one reported missing.
  constexpr std::optional<std::size_t> first_missing(std::span<const bool> seen) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].presence == Presence::kRequired) return i;
    }
    return std::nullopt;
  }
};

// Reads a record as an object or as an array of its values in declared
// order, calling `field` with the field's index for each value present; the
// callback must consume the value (an optional field's callback also sees
// null). Rules: keys match exactly; other keys are skipped unread; a key
// given twice fails ("duplicate field `k`"); after the object the first
// absent required field in declared order fails ("missing field `k`"); an
// array that ends before a field that may not be cut off fails ("invalid
// length i, expected <expecting> with N elements", i its index); an array
// with values beyond the last field fails; any other value fails with the
// invalid-type error expecting `expecting`.
// These are the rules of every record; the readers of records take their
// keys by name, through the typed form below.
Status read_record(Reader& reader, const RecordSpec& spec, ElementCallback field);

// ---- Records read by their keys
//
// A record's keys are an enumeration: an enum class with its last value
// declared beside it (see enum_values.h). Its reader is handed the key of
// each value, switches over the keys, names each one and has no default, so
// that a key added to the enumeration with its text fails to build until
// every reader of the record has its branch (-Werror=switch; a default that
// would hide it fails with -Werror=switch-enum).

// A record's fields in declared order (that of its positional form), and
// the key of each.
template <typename Key, std::size_t N>
struct KeyedRecordSpec {
  std::string_view expecting;
  std::array<Field, N> fields;
  std::array<Key, N> keys;

  constexpr RecordSpec untyped() const { return {expecting, fields}; }

  // The texts of the keys, in declared order.
  constexpr std::array<std::string_view, N> texts() const {
    std::array<std::string_view, N> texts{};
    for (std::size_t i = 0; i < N; ++i) texts[i] = fields[i].key;
    return texts;
  }

  // The presence of `key`, one of the record's keys.
  constexpr Presence presence(Key key) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (keys[i] == key) return fields[i].presence;
    }
    return Presence::kRequired;
  }
};

namespace record_detail {

template <auto kField>
using KeyOf = NamedEnum<kField>;

template <auto kField>
constexpr std::string_view key_text_at(std::size_t index) {
  return kField(enum_value_at<KeyOf<kField>>(index)).key;
}

inline constexpr std::size_t kMaxRecordFields = 64;

// The checks of a record's keys, whose texts `kTextAt(index)` gives (that
// no key follows the last one is kLastValue's).
template <typename Key, auto kTextAt>
consteval void check_keys() {
  constexpr std::size_t kCount = kValueCount<Key>;
  static_assert(kCount <= kMaxRecordFields, "record keys: at most 64");
  static_assert(enum_names_detail::named_before(kTextAt, kCount),
                "record keys: every key needs its text");
  static_assert(enum_names_detail::names_distinct(kTextAt, kCount),
                "record keys: two keys share a text");
}

}  // namespace record_detail

// The record whose fields are the values of its key enumeration in order,
// each as `kField` gives it (its text and presence): a constexpr switch over
// the keys, without a default, that falls through to `return {};`. The
// build fails when a key has no text, two share one, or a value follows the
// last one.
template <auto kField>
consteval auto record_spec(std::string_view expecting) {
  using Key = record_detail::KeyOf<kField>;
  record_detail::check_keys<Key, record_detail::key_text_at<kField>>();
  KeyedRecordSpec<Key, kValueCount<Key>> spec{expecting, {}, kEveryValue<Key>};
  for (std::size_t i = 0; i < spec.fields.size(); ++i) spec.fields[i] = kField(spec.keys[i]);
  return spec;
}

// One field of a record whose fields are some of the keys of a larger
// enumeration: its key and presence.
template <typename Key>
struct KeyedField {
  Key key;
  Presence presence = Presence::kRequired;
};

// The record whose fields are `fields`, in that order (some keys of an
// enumeration that several records share), each key's text as `kText`
// gives it: a constexpr switch over the keys, without a default, that falls
// through to `return {};`. The build fails as for the form above, and when
// a key stands twice among the fields.
template <auto kText, std::size_t N>
consteval auto record_spec(std::string_view expecting,
                           const KeyedField<NamedEnum<kText>> (&fields)[N]) {
  using Key = NamedEnum<kText>;
  record_detail::check_keys<Key, enum_names_detail::name_at<kText>>();
  KeyedRecordSpec<Key, N> spec{expecting, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (fields[j].key == fields[i].key) throw "record keys: a key stands twice in a record";
    }
    spec.keys[i] = fields[i].key;
    spec.fields[i] = {kText(fields[i].key), fields[i].presence};
  }
  return spec;
}

// Reads a record as read_record above does, calling `read_field(Key,
// Reader&)` with the key of each value present.
template <typename Key, std::size_t N, typename ReadField>
Status read_record(Reader& reader, const KeyedRecordSpec<Key, N>& spec, ReadField&& read_field) {
  auto by_index = [&](std::size_t index, Reader& r) -> Status {
    return read_field(spec.keys[index], r);
  };
  return read_record(reader, spec.untyped(), by_index);
}

// Reads an object of any keys, calling `member` for each (the key is valid
// during the call; the callback must consume the value). "a map" otherwise.
class MemberCallback {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, MemberCallback>)
      MemberCallback(F&& f)  // NOLINT: implicit on purpose
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, std::string_view k, Reader& r) -> Status {
          return (*static_cast<std::remove_reference_t<F>*>(o))(k, r);
        }) {}
  Status operator()(std::string_view key, Reader& reader) const {
    return call_(object_, key, reader);
  }

 private:
  void* object_;
  Status (*call_)(void*, std::string_view, Reader&);
};
Status read_map(Reader& reader, MemberCallback member);

// ---- Enumerations

// An enumeration without data: a string with an exact spelling, or an
// object whose one key is the spelling and whose value is null. Returns the
// index in `names`; an unknown spelling gives `fallback` if given, else
// fails with "unknown variant `x`, expected one of `a`, `b`".
std::expected<std::size_t, Error> read_unit_enum(
    Reader& reader, std::span<const std::string_view> names,
    std::optional<std::size_t> fallback = std::nullopt);

// The same for an enumeration whose names come from `kName` (see
// enum_names.h): gives the value named, or `fallback` for an unknown name.
template <auto kName>
std::expected<NamedEnum<kName>, Error> read_named_enum(
    Reader& reader, std::optional<NamedEnum<kName>> fallback = std::nullopt) {
  std::optional<std::size_t> fallback_index;
  if (fallback) fallback_index = static_cast<std::size_t>(*fallback);
  auto index = read_unit_enum(reader, kEnumNames<kName>, fallback_index);
  if (!index) return std::unexpected(std::move(index.error()));
  return enum_value_at<NamedEnum<kName>>(*index);
}

// ---- Whole documents

// Reads one document from `text` with `read` (Reader& -> std::expected<T,
// Error>); only whitespace may follow the value. Errors carry positions.
// The same with the text reader itself (TextReader& -> ...), for a reader
// that also steps over text it has checked on its own.
template <class ReadFn>
auto from_text_reader(std::string_view text, ReadFn&& read)
    -> std::invoke_result_t<ReadFn&, TextReader&> {
  TextReader reader(text);
  auto result = read(reader);
  if (!result) return std::unexpected(reader.locate(std::move(result.error())));
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return result;
}

template <class ReadFn>
auto from_text(std::string_view text, ReadFn&& read) -> std::invoke_result_t<ReadFn&, Reader&> {
  return from_text_reader(text,
                          [&](TextReader& reader) { return read(static_cast<Reader&>(reader)); });
}

template <class ReadFn>
auto from_bytes(std::span<const std::uint8_t> bytes, ReadFn&& read)
    -> std::invoke_result_t<ReadFn&, Reader&> {
  return from_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   read);
}

// Reads a value tree with `read`; errors carry no position.
template <class ReadFn>
auto from_value(const Value& value, ReadFn&& read) -> std::invoke_result_t<ReadFn&, Reader&> {
  ValueReader reader(value);
  return read(static_cast<Reader&>(reader));
}

// Reads a whole document into a value tree. Its strings and containers
// share the document's memory, which stays until the last of them goes: a
// small part kept long after the rest is better copied than moved out.
// A string value may hold lone surrogate escapes, as other writers of JSON
// make them (LoneSurrogates::kKeepInTree): the tree writes it back as read.
std::expected<Value, Error> parse(std::string_view text,
                                  DuplicateKeys duplicates = DuplicateKeys::kReplace);

}  // namespace zq_json
