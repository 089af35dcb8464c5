/*
 * Pulls values from a Reader in document order and turns them into primitives, records, arrays,
 * maps and value trees, with an error wherever a value does not fit. Containers share one course:
 * begin, a loop that asks for the next key or element and hands the reader to a callback, then
 * end. A failed begin is returned as it is, while a failure after it goes through the matching
 * abandon call. A callback must consume exactly its own value, since the loop carries on from
 * where it leaves the reader. The first error stops the read, and what callbacks stored before it
 * stays stored.
 */
#include "foundation/json/read.h"

#include <algorithm>
#include <array>
#include <limits>

#include "foundation/unreachable/unreachable.h"

namespace zq_json {
namespace {

// Reads an integer of type T; `name` is its expectation text ("u32").
template <class T>
std::expected<T, Error> read_integer(Reader& reader, std::string_view name) {
  // The number comes as an unsigned integer, a signed integer or a double, and the branches below
  // try them in that order.
  auto number = reader.read_number(name);
  if (!number) return std::unexpected(std::move(number.error()));
  if (const auto* u = std::get_if<std::uint64_t>(&*number)) {
    // Comparing as uint64 keeps the test free of sign trouble for signed T too. For u8 the limit
    // is 255, so 300 fails with "invalid value: integer `300`, expected u8".
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(*u);
    return std::unexpected(reader.locate(Error::invalid_value(describe_unsigned(*u), name)));
  }
  if (const auto* i = std::get_if<std::int64_t>(&*number)) {
    // Only the lower bound is tested, which relies on the reader giving non-negative integers as
    // uint64. For i32, -2147483649 is below the minimum and falls to the error; for an unsigned T
    // the test is compiled out and every value of this branch is refused.
    if constexpr (std::is_signed_v<T>) {
      if (*i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) return static_cast<T>(*i);
    }
    return std::unexpected(reader.locate(Error::invalid_value(describe_signed(*i), name)));
  }
  // Only a double is left, and it is refused by type even when its value is whole.
  return std::unexpected(
      reader.locate(Error::invalid_type(describe_float(std::get<double>(*number)), name)));
}

// Gives "struct Pair with 2 elements", or "with 1 element" for a count of one.
std::string with_elements(std::string_view expecting, std::size_t count) {
  std::string text(expecting);
  text += " with ";
  text += std::to_string(count);
  text += count == 1 ? " element" : " elements";
  return text;
}

// A linear search, with the number of fields as the answer for an unknown key; callers must test
// for it before using the index.
std::size_t field_index(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (spec.fields[i].key == key) return i;
  }
  return spec.fields.size();
}

Status read_record_object(Reader& reader, const RecordSpec& spec, ElementCallback field) {
  if (auto begin = reader.begin_object(spec.expecting); !begin) return begin;
  std::array<bool, record_detail::kMaxRecordFields> seen{};
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(reader.abandon_object(std::move(key.error())));
    if (!*key) break;
    // The key is turned into an index before its value is read, so the key's view is not needed
    // once the reader moves on.
    const std::size_t index = field_index(spec, **key);
    Status read;
    if (index == spec.fields.size()) {
      // Unknown keys are not recorded, so one that repeats is skipped each time.
      read = reader.skip_value();
    } else if (seen[index]) {
      read = std::unexpected(Error::duplicate_field(spec.fields[index].key));
    } else {
      // Marked whatever the value is, so a required key holding null counts as present and its
      // callback decides whether null will do.
      seen[index] = true;
      read = field(index, reader);
    }
    if (!read) return std::unexpected(reader.abandon_object(std::move(read.error())));
  }
  // Absent optional and defaulted fields pass without a callback, so their targets keep the values
  // they had before the read.
  if (const auto missing = spec.first_missing(seen)) {
    return std::unexpected(reader.abandon_object(Error::missing_field(spec.fields[*missing].key)));
  }
  return reader.end_object();
}

Status read_record_array(Reader& reader, const RecordSpec& spec, ElementCallback field) {
  if (auto begin = reader.begin_array(spec.expecting); !begin) return begin;
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(reader.abandon_array(std::move(more.error())));
    Status read;
    if (*more) {
      read = field(i, reader);
    } else if (spec.fields[i].presence != Presence::kDefaulted) {
      read = std::unexpected(
          Error::invalid_length(i, with_elements(spec.expecting, spec.fields.size())));
    }
    if (!read) return std::unexpected(reader.abandon_array(std::move(read.error())));
  }
  // The loop never asks for an element past the last field, so refusing surplus values rests with
  // this call.
  return reader.end_array();
}

}  // namespace

// The fallback index is returned unchecked, so it need not lie within `names`. The error carries
// no position; that is left to the caller.
std::expected<std::size_t, Error> find_variant(std::span<const std::string_view> names,
                                               std::string_view name,
                                               std::optional<std::size_t> fallback) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  if (fallback) return *fallback;
  return std::unexpected(Error::unknown_variant(name, names));
}

std::expected<std::string, Error> read_string(Reader& reader) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(text->text);
}

// Copies from the reader's view directly into the wiping string; going through read_string would
// leave a plain copy in memory.
std::expected<zq_opaque_types::OpaqueString, Error> read_secret_string(Reader& reader) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  return zq_opaque_types::OpaqueString(text->text);
}

// On failure `out` keeps its former text.
Status read_string_into(Reader& reader, std::string& out) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  out.assign(text->text);
  return {};
}

Status read_string_into(Reader& reader, zq_opaque_types::OpaqueString& out) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  out = zq_opaque_types::OpaqueString(text->text);
  return {};
}

std::expected<std::string_view, Error> read_borrowed_str(Reader& reader) {
  constexpr std::string_view kExpected = "a borrowed string";
  auto text = reader.read_string(kExpected);
  if (!text) return std::unexpected(std::move(text.error()));
  // With an escape the decoded text differs from the input bytes, so there is nothing in the input
  // to borrow.
  if (text->had_escape) {
    return std::unexpected(
        reader.locate(Error::invalid_type(describe_string(text->text), kExpected)));
  }
  return text->text;
}

std::expected<bool, Error> read_bool(Reader& reader) { return reader.read_bool("a boolean"); }

std::expected<std::uint64_t, Error> read_u64(Reader& reader) {
  return read_integer<std::uint64_t>(reader, "u64");
}
std::expected<std::uint32_t, Error> read_u32(Reader& reader) {
  return read_integer<std::uint32_t>(reader, "u32");
}
std::expected<std::uint16_t, Error> read_u16(Reader& reader) {
  return read_integer<std::uint16_t>(reader, "u16");
}
std::expected<std::uint8_t, Error> read_u8(Reader& reader) {
  return read_integer<std::uint8_t>(reader, "u8");
}
std::expected<std::int64_t, Error> read_i64(Reader& reader) {
  return read_integer<std::int64_t>(reader, "i64");
}
std::expected<std::int32_t, Error> read_i32(Reader& reader) {
  return read_integer<std::int32_t>(reader, "i32");
}

std::expected<double, Error> read_f64(Reader& reader) {
  auto number = reader.read_number("f64");
  if (!number) return std::unexpected(std::move(number.error()));
  // Integers are accepted as well, but those beyond 2^53 may round: 9007199254740993 becomes
  // 9007199254740992.
  return std::visit([](auto n) { return static_cast<double>(n); }, *number);
}

std::expected<float, Error> read_f32(Reader& reader) {
  auto number = reader.read_number("f32");
  if (!number) return std::unexpected(std::move(number.error()));
  // An integer converts straight to float, not by way of double, so it is rounded once: 16777217
  // becomes 16777216.
  return std::visit([](auto n) { return static_cast<float>(n); }, *number);
}

Status read_unit(Reader& reader) { return reader.read_null("unit"); }

std::expected<bool, Error> read_null_if_next(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  // Peeking consumes nothing, so after false the value is still there for the next read;
  // read_optional depends on this.
  if (*kind != Kind::kNull) return false;
  if (auto null = reader.read_null("unit"); !null) return std::unexpected(std::move(null.error()));
  return true;
}

Status read_array(Reader& reader, ElementCallback each) {
  if (auto begin = reader.begin_array("a sequence"); !begin) return begin;
  for (std::size_t i = 0;; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(reader.abandon_array(std::move(more.error())));
    if (!*more) break;
    if (auto read = each(i, reader); !read) {
      return std::unexpected(reader.abandon_array(std::move(read.error())));
    }
  }
  return reader.end_array();
}

Status read_record(Reader& reader, const RecordSpec& spec, ElementCallback field) {
  // Must come before either form is read: the object form marks fields in an array of 64 flags,
  // indexed by field.
  if (spec.fields.size() > record_detail::kMaxRecordFields) {
    zq_unreachable::unreachable("json record with more than 64 fields");
  }
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::kObject) return read_record_object(reader, spec, field);
  if (*kind == Kind::kArray) return read_record_array(reader, spec, field);
  return std::unexpected(reader.invalid_type(spec.expecting));
}

Status read_map(Reader& reader, MemberCallback member) {
  if (auto begin = reader.begin_object("a map"); !begin) return begin;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(reader.abandon_object(std::move(key.error())));
    if (!*key) break;
    // Copied because the callback moves the reader on while it may still be using the key.
    // Repeated keys are not checked here.
    const std::string owned_key(**key);
    if (auto read = member(owned_key, reader); !read) {
      return std::unexpected(reader.abandon_object(std::move(read.error())));
    }
  }
  return reader.end_object();
}

std::expected<std::size_t, Error> read_unit_enum(Reader& reader,
                                                 std::span<const std::string_view> names,
                                                 std::optional<std::size_t> fallback) {
  return reader.read_unit_variant(names, fallback);
}

std::expected<Value, Error> parse(std::string_view text, DuplicateKeys duplicates) {
  TextReader reader(text, LoneSurrogates::kKeepInTree);
  auto value = reader.read_value(duplicates);
  // Adds the reader's position to an error that has none yet.
  if (!value) return std::unexpected(reader.locate(std::move(value.error())));
  // A complete value is not enough: `{} x` fails here, and the value already read is dropped.
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace zq_json
