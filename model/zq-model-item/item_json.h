#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/json/error.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/unknown_json_value.h"

// The rules shared by every reader and writer of a stored item's overview
// and details objects. Reading never fails: a value of the wrong JSON type
// reads as missing. Writing sets keys in place (a new key is appended) and
// removes keys by moving the object's last key into the gap, so the order
// of what is written is fixed by the order of the writes. What was read is
// written back over the object it came from (write_over_source), so that
// only what the model changed differs from it.

// ZQ_LOG for the readers and writers of item JSON: silent while an item
// part is read again (internal::reading_again).
#define ZQ_ITEM_LOG(level, ...)                              \
  do {                                                       \
    if (!::zq_model_item::json::internal::reading_again()) { \
      ZQ_LOG(level, __VA_ARGS__);                            \
    }                                                        \
  } while (false)

namespace zq_model_item::json {

// Whether a reader logs what it cannot read: a stored item is reported once,
// when it is read; its accessors decode their keys again quietly.
enum class ReadLog { Report, Quiet };

// A decrypted overview or details text as one JSON object whose keys keep
// their order (a key given twice keeps its later value in its first place):
// the reader's error, or when the value is not an object the invalid-type
// error expecting "a map" (without position).
std::expected<zq_json::Object, zq_json::Error> parse_object(std::string_view text);

// One array element that could not be read as a model entry, with its
// position in the array as read.
struct UnrecognizedArrayEntry {
  std::size_t index;
  zq_model_unrecognized::UnknownJsonValue value;

  friend bool operator==(const UnrecognizedArrayEntry&, const UnrecognizedArrayEntry&) = default;
};

// The elements of one array that did not read as `Entry`, in ascending and
// distinct index order. Written back next to the model entries by
// save_array_into_item_json.
template <typename Entry>
struct UnrecognizedArrayEntries {
  std::vector<UnrecognizedArrayEntry> entries;

  bool empty() const { return entries.empty(); }
  std::size_t size() const { return entries.size(); }
  void push(std::size_t index, zq_json::Value value) {
    entries.push_back({index, {std::move(value)}});
  }

  friend bool operator==(const UnrecognizedArrayEntries&,
                         const UnrecognizedArrayEntries&) = default;
};

// Reading and writing operations on one object of a stored item, named
// after the key they handle; the object is always the first argument. The
// overview's key operations join this namespace in overview.h.
namespace ItemJson {

// The key's text if its value is a JSON string.
std::optional<std::string> load_string(const zq_json::Object& object, std::string_view key);
// The same in a wiping string, for decrypted values.
std::optional<zq_opaque_types::OpaqueString> load_secret_string(const zq_json::Object& object,
                                                                std::string_view key);
// The key's string decoded as base64url or, failing that, standard base64;
// nothing when missing, not a string, or not decodable.
std::optional<zq_encoding::Bytes> load_vec_from_base64url(const zq_json::Object& object,
                                                          std::string_view key);

}  // namespace ItemJson

// ---- Single keys

void update_json_str(zq_json::Object& object, std::string_view key, std::string_view text);
void update_json_i64(zq_json::Object& object, std::string_view key, std::int64_t value);
// NaN and the infinities are written as null.
void update_json_f64(zq_json::Object& object, std::string_view key, double value);

// Some: sets the key; nothing: removes it.
void save_string(zq_json::Object& object, std::string_view key,
                 const std::optional<std::string>& text);
void save_secret_string(zq_json::Object& object, std::string_view key,
                        const std::optional<zq_opaque_types::OpaqueString>& text);
void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<bool> value);
void save_or_remove(zq_json::Object& object, std::string_view key,
                    const std::optional<std::string>& value);
void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::uint8_t> value);
// The float's exact value widened to 64 bits. NaN and the infinities have no
// JSON form and leave the key as it is: a stored number beyond the float's
// range reads as infinite, and writing null for it would change it on every
// save (and remove it on the next).
void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<float> value);
// Non-empty text: sets the key; empty text: removes it.
void save_non_empty_str(zq_json::Object& object, std::string_view key, std::string_view text);
// Some: unpadded base64url text; nothing: removes the key.
void save_vec_to_base64url(zq_json::Object& object, std::string_view key,
                           std::optional<std::span<const std::uint8_t>> bytes);

// ---- Writing over what was read

namespace internal {
// True while this thread reads an item part again, to compare it with what
// is written; such reads log nothing (the first read made the records).
bool reading_again();
// Marks this thread's reads as reads again while it lives.
class ReadingAgain {
 public:
  ReadingAgain();
  ~ReadingAgain();
  ReadingAgain(const ReadingAgain&) = delete;
  ReadingAgain& operator=(const ReadingAgain&) = delete;

 private:
  bool outer_;
};
}  // namespace internal

// The object to write back for an entity read from `source`: `source`
// itself wherever writing the entity as it now stands (`now`) gives the same
// as writing it as it was read (`as_read`), and `now`'s value where the two
// differ; differing nested objects are merged key by key in the same way.
// Keys keep their places in `source`; keys only `now` has (and `as_read`
// has not, with the same value) follow in `now`'s order. So an unchanged
// entity is written back exactly as read, whatever the writer would
// normalise, and a changed value changes nothing else.
zq_json::Object merge_written_changes(const zq_json::Object& source, const zq_json::Object& as_read,
                                      const zq_json::Object& now);

// The result of writing an entity with `Write`: nothing, or the writer's
// failure (`std::expected<void, E>`), carried over to the written object.
template <typename Write, typename Entity>
using WriteResult = std::invoke_result_t<Write&, zq_json::Object&, const Entity&>;
namespace internal {
template <typename Result, typename Written>
struct WrittenOr {
  using type = std::expected<Written, typename Result::error_type>;
};
template <typename Written>
struct WrittenOr<void, Written> {
  using type = Written;
};
}  // namespace internal
template <typename Write, typename Entity, typename Written>
using WrittenOr = typename internal::WrittenOr<WriteResult<Write, Entity>, Written>::type;

// Writes `model` back over `source`, the object it was read from:
// merge_written_changes of `source`, `write(copy of source, read(source))`
// and `write(copy of source, model)`. `read(source)` gives the entity as
// `source` reads; `write(object, entity)` sets the entity's keys and gives
// nothing or a std::expected<void, E>, whose failure is passed on.
template <typename Entity, typename Read, typename Write>
WrittenOr<Write, Entity, zq_json::Object> write_over_source(const zq_json::Object& source,
                                                            const Entity& model, Read&& read,
                                                            Write&& write) {
  zq_json::Object as_read = source;
  zq_json::Object now = source;
  if constexpr (std::is_void_v<WriteResult<Write, Entity>>) {
    {
      internal::ReadingAgain quiet;
      write(as_read, read(source));
    }
    write(now, model);
  } else {
    {
      internal::ReadingAgain quiet;
      if (auto written = write(as_read, read(source)); !written) {
        return std::unexpected(std::move(written.error()));
      }
    }
    if (auto written = write(now, model); !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  return merge_written_changes(source, as_read, now);
}

// ---- Arrays of model entries

namespace internal {
void log_array_too_long(std::string_view key);
}  // namespace internal

// Fills `array` with `entries` and `unrecognized`: the array is cut or
// padded with nulls to the total count, each unrecognized entry returns to
// its index (or follows the last model entry when its index lies beyond the
// end), and model entries fill the other slots in order, each through
// `write_slot(slot_value, entry)`. `write_slot` gives nothing or a
// std::expected<void, E>; a failure ends the walk with that error (the
// array stays as far as written). `key` names the array in log records.
template <typename Entry, typename WriteSlot>
auto fill_array_entries(zq_json::Array& array, std::string_view key,
                        const std::vector<Entry>& entries,
                        const UnrecognizedArrayEntries<Entry>& unrecognized, WriteSlot&& write_slot)
    -> std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&> {
  using Result = std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&>;
  array.resize(entries.size() + unrecognized.size());
  std::size_t next_unrecognized = 0;
  std::size_t next_entry = 0;
  for (std::size_t slot = 0; slot < array.size(); ++slot) {
    const bool unrecognized_pending = next_unrecognized < unrecognized.size();
    if (unrecognized_pending && unrecognized.entries[next_unrecognized].index <= slot) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else if (next_entry < entries.size()) {
      const Entry& entry = entries[next_entry++];
      if constexpr (std::is_void_v<Result>) {
        write_slot(array[slot], entry);
      } else {
        if (auto written = write_slot(array[slot], entry); !written) return written;
      }
    } else if (unrecognized_pending) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else {
      internal::log_array_too_long(key);
      break;
    }
  }
  return Result();
}

// Writes `entries` and `unrecognized` into the array under `key` with
// fill_array_entries: a missing or non-array value becomes an empty array
// first, and an empty result removes the key.
template <typename Entry, typename WriteSlot>
auto write_array_entries(zq_json::Object& target, std::string_view key,
                         const std::vector<Entry>& entries,
                         const UnrecognizedArrayEntries<Entry>& unrecognized,
                         WriteSlot&& write_slot)
    -> std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&> {
  using Result = std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&>;
  zq_json::Value* value = target.find(key);
  if (value == nullptr) value = &target.set(std::string(key), nullptr);
  if (!value->is_array()) *value = zq_json::Array();
  zq_json::Array& array = *value->as_array();
  if constexpr (std::is_void_v<Result>) {
    fill_array_entries(array, key, entries, unrecognized, write_slot);
    if (array.empty()) target.remove(key);
  } else {
    Result result = fill_array_entries(array, key, entries, unrecognized, write_slot);
    if (array.empty()) target.remove(key);
    return result;
  }
}

// The entries of a non-empty array under `key`, taken out of `object` to be
// held as model entries; the key stays at its place, holding null until
// put_taken_array writes the entries back. Nothing (and `object` unchanged)
// for a missing key, an empty array or another value.
std::optional<zq_json::Array> take_array(zq_json::Object& object, std::string_view key);

// Writes `entries` and `unrecognized` (fill_array_entries) as the array under
// `key`: at the key's place, appended when it is missing. With nothing to
// write, the key is removed when the array was taken from it (`taken`) and
// stays as it is otherwise (an empty array, another value, or no key).
template <typename Entry, typename WriteSlot>
auto put_taken_array(zq_json::Object& target, std::string_view key, bool taken,
                     const std::vector<Entry>& entries,
                     const UnrecognizedArrayEntries<Entry>& unrecognized, WriteSlot&& write_slot)
    -> std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&> {
  using Result = std::invoke_result_t<WriteSlot&, zq_json::Value&, const Entry&>;
  if (entries.empty() && unrecognized.empty()) {
    if (taken) target.remove(key);
    return Result();
  }
  zq_json::Array array;
  if constexpr (std::is_void_v<Result>) {
    fill_array_entries(array, key, entries, unrecognized, write_slot);
    target.set(std::string(key), std::move(array));
  } else {
    Result result = fill_array_entries(array, key, entries, unrecognized, write_slot);
    target.set(std::string(key), std::move(array));
    return result;
  }
}

// write_array_entries for entries that keep their object as read in a
// `source` JSON value: the slot becomes a copy of that object (or an empty
// object when the entry has none), then `write_entry(slot_object, entry)`
// sets the model's keys on it. The writer cannot fail.
template <typename Entry, typename WriteEntry>
void save_array_into_item_json(zq_json::Object& target, std::string_view key,
                               const std::vector<Entry>& entries,
                               const UnrecognizedArrayEntries<Entry>& unrecognized,
                               WriteEntry&& write_entry) {
  write_array_entries(target, key, entries, unrecognized,
                      [&](zq_json::Value& slot, const Entry& entry) {
                        const zq_json::Object* kept = entry.source.as_object();
                        slot = kept != nullptr ? *kept : zq_json::Object();
                        write_entry(*slot.as_object(), entry);
                      });
}

// Reads the array under `key` element by element with
// `read_entry(index, element)`, which gives a model entry or nothing. An
// element that gives nothing is reported to `on_unreadable(index)` and kept
// verbatim with its index. A missing or non-array value gives nothing.
template <typename Entry, typename ReadEntry, typename OnUnreadable>
void load_array_entries(const zq_json::Object& object, std::string_view key,
                        std::vector<Entry>& entries, UnrecognizedArrayEntries<Entry>& unrecognized,
                        ReadEntry&& read_entry, OnUnreadable&& on_unreadable) {
  const zq_json::Value* value = object.find(key);
  const zq_json::Array* array = value == nullptr ? nullptr : value->as_array();
  if (array == nullptr) return;
  for (std::size_t index = 0; index < array->size(); ++index) {
    std::optional<Entry> entry = read_entry(index, (*array)[index]);
    if (entry) {
      entries.push_back(std::move(*entry));
    } else {
      on_unreadable(index);
      unrecognized.push(index, (*array)[index]);
    }
  }
}

}  // namespace zq_model_item::json
