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

#include "foundation/json/value.h"
#include "foundation/zq-encoding/encoding.h"
#include "model/zq-model-item/unknown_json_value.h"

// The rules shared by every reader and writer of a stored item's overview
// and details objects. Reading never fails: a value of the wrong JSON type
// reads as missing. Writing sets keys in place (a new key is appended) and
// removes keys by moving the object's last key into the gap, so the order
// of what is written is fixed by the order of the writes.
namespace zq_model_item::json {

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
  void push(std::size_t index, const zq_json::Value& value) { entries.push_back({index, {value}}); }

  friend bool operator==(const UnrecognizedArrayEntries&,
                         const UnrecognizedArrayEntries&) = default;
};

// Reading and writing operations on one object of a stored item, named
// after the key they handle; the object is always the first argument. The
// overview's key operations join this namespace in overview.h.
namespace ItemJson {

// The key's text if its value is a JSON string.
std::optional<std::string> load_string(const zq_json::Object& object, std::string_view key);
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

// ---- Arrays of model entries

// How a slot is prepared for a model entry before its writer runs.
enum class SlotStart {
  // The slot becomes a copy of the entry's source object, or an empty
  // object when the entry has none.
  kSourceOrEmpty,
  // The slot only becomes an object; the writer applies the source itself.
  kWriterAppliesSource,
};

namespace internal {
void log_array_too_long(std::string_view key);
void prepare_slot(zq_json::Value& slot, const zq_json::Value& source, SlotStart start);
}  // namespace internal

// Writes `entries` and `unrecognized` into the array under `key`: a missing
// or non-array value becomes an empty array, the array is cut or padded with
// nulls to the total count, each unrecognized entry returns to its index
// (or follows the last model entry when its index lies beyond the end),
// model entries fill the other slots in order, each through
// `write_entry(slot_object, entry)`, and an empty result removes the key.
// A failing writer ends the walk with its error (the array stays as far as
// written). `Entry` must have a `source` JSON value.
template <typename Entry, typename WriteEntry>
auto write_array_entries(zq_json::Object& target, std::string_view key,
                         const std::vector<Entry>& entries,
                         const UnrecognizedArrayEntries<Entry>& unrecognized,
                         WriteEntry&& write_entry, SlotStart start = SlotStart::kSourceOrEmpty)
    -> std::invoke_result_t<WriteEntry&, zq_json::Object&, const Entry&> {
  zq_json::Value* value = target.find(key);
  if (value == nullptr) value = &target.set(std::string(key), nullptr);
  if (!value->is_array()) *value = zq_json::Array();
  zq_json::Array& array = *value->as_array();
  array.resize(entries.size() + unrecognized.size());

  std::size_t next_unrecognized = 0;
  std::size_t next_entry = 0;
  for (std::size_t slot = 0; slot < array.size(); ++slot) {
    const bool unrecognized_pending = next_unrecognized < unrecognized.size();
    if (unrecognized_pending && unrecognized.entries[next_unrecognized].index <= slot) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else if (next_entry < entries.size()) {
      const Entry& entry = entries[next_entry++];
      internal::prepare_slot(array[slot], entry.source, start);
      auto written = write_entry(*array[slot].as_object(), entry);
      if (!written) return written;
    } else if (unrecognized_pending) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else {
      internal::log_array_too_long(key);
      break;
    }
  }
  if (array.empty()) target.remove(key);
  return {};
}

// write_array_entries for writers that cannot fail
// (`write_entry(slot_object, entry)` returns nothing).
template <typename Entry, typename WriteEntry>
void save_array_into_item_json(zq_json::Object& target, std::string_view key,
                               const std::vector<Entry>& entries,
                               const UnrecognizedArrayEntries<Entry>& unrecognized,
                               WriteEntry&& write_entry) {
  auto infallible = [&](zq_json::Object& slot, const Entry& entry) -> std::expected<void, int> {
    write_entry(slot, entry);
    return {};
  };
  (void)write_array_entries(target, key, entries, unrecognized, infallible);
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
