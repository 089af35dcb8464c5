#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/error.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-encoding/encoding.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/unknown_json_value.h"

// The rules shared by every reader and writer of a stored item's overview
// and details objects, which the model holds as the objects themselves.
// Reading never fails: a value of the wrong JSON type reads as missing.
// Writing sets keys in place (a new key is appended) and removes keys by
// moving the object's last key into the gap, so what the model does not
// change stays as it was stored.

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
// put_taken_array.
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

// A copy of the key's text if its value is a JSON string (wiping, as
// access::string_or_empty).
std::optional<zq_opaque_types::OpaqueString> load_string(const zq_json::Object& object,
                                                         std::string_view key);

}  // namespace ItemJson

// ---- Single keys

void update_json_str(zq_json::Object& object, std::string_view key, std::string_view text);
void update_json_i64(zq_json::Object& object, std::string_view key, std::int64_t value);
// NaN and the infinities are written as null.
void update_json_f64(zq_json::Object& object, std::string_view key, double value);

// Some: sets the key; nothing: removes it.
void save_string(zq_json::Object& object, std::string_view key,
                 std::optional<std::string_view> text);
void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<bool> value);
void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::string_view> value);
void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::uint8_t> value);
// The float's exact value widened to 64 bits. NaN and the infinities have no
// JSON form and leave the key as it is: a stored number beyond the float's
// range reads as infinite, and writing null for it would change it on every
// save (and remove it on the next).
void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<float> value);
// Non-empty text: sets the key; empty text: removes it.
void save_non_empty_str(zq_json::Object& object, std::string_view key, std::string_view text);

// ---- Arrays of model entries

namespace internal {
void log_array_too_long(std::string_view key);
}  // namespace internal

// Fills `array` with `entries` and `unrecognized`: the array is cut or
// padded with nulls to the total count, each unrecognized entry returns to
// its index (or follows the last model entry when its index lies beyond the
// end), and model entries fill the other slots in order, each through
// `write_slot(slot_value, entry)`. `key` names the array in log records.
template <typename Entry, typename WriteSlot>
void fill_array_entries(zq_json::Array& array, std::string_view key,
                        const std::vector<Entry>& entries,
                        const UnrecognizedArrayEntries<Entry>& unrecognized,
                        WriteSlot&& write_slot) {
  array.resize(entries.size() + unrecognized.size());
  std::size_t next_unrecognized = 0;
  std::size_t next_entry = 0;
  for (std::size_t slot = 0; slot < array.size(); ++slot) {
    const bool unrecognized_pending = next_unrecognized < unrecognized.size();
    if (unrecognized_pending && unrecognized.entries[next_unrecognized].index <= slot) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else if (next_entry < entries.size()) {
      write_slot(array[slot], entries[next_entry++]);
    } else if (unrecognized_pending) {
      array[slot] = unrecognized.entries[next_unrecognized++].value.value;
    } else {
      internal::log_array_too_long(key);
      break;
    }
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
void put_taken_array(zq_json::Object& target, std::string_view key, bool taken,
                     const std::vector<Entry>& entries,
                     const UnrecognizedArrayEntries<Entry>& unrecognized, WriteSlot&& write_slot) {
  if (entries.empty() && unrecognized.empty()) {
    if (taken) target.remove(key);
    return;
  }
  zq_json::Array array;
  fill_array_entries(array, key, entries, unrecognized, write_slot);
  target.set(std::string(key), std::move(array));
}

// A list taken out of a stored object while the model holds it: the entries
// that read, the elements that did not (kept with their index), and whether
// there was an array to take. Every list of a stored item is held so: taken
// by take_entries when the item is read, put back by put_taken_entries when
// it is written.
template <typename Entry>
struct TakenArray {
  std::vector<Entry> entries;
  UnrecognizedArrayEntries<Entry> unrecognized;
  bool taken = false;
};

// Takes the non-empty array under `key` out of `object` into `list`
// (take_array): `read(element)` gives the entry an element reads as (taking
// the element over) or nothing; an element that gives nothing is reported
// to `on_unreadable()` and kept with its index.
template <typename Entry, typename Read, typename OnUnreadable>
void take_entries(zq_json::Object& object, std::string_view key, TakenArray<Entry>& list,
                  Read&& read, OnUnreadable&& on_unreadable) {
  std::optional<zq_json::Array> array = take_array(object, key);
  if (!array) return;
  list.taken = true;
  for (std::size_t index = 0; index < array->size(); ++index) {
    if (std::optional<Entry> entry = read((*array)[index])) {
      list.entries.push_back(std::move(*entry));
    } else {
      on_unreadable();
      list.unrecognized.push(index, std::move((*array)[index]));
    }
  }
}

// put_taken_array of a list whose entries give their stored objects
// (`entry.json()`).
template <typename Entry>
void put_taken_entries(zq_json::Object& target, std::string_view key,
                       const TakenArray<Entry>& list) {
  put_taken_array(target, key, list.taken, list.entries, list.unrecognized,
                  [](zq_json::Value& slot, const Entry& entry) { slot = entry.json(); });
}

}  // namespace zq_model_item::json
