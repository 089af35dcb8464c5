/*
 * Reads and writes single keys of a stored item's JSON object and takes whole arrays out of it.
 * The save functions share one pattern: a present value is set and an absent one removes its key,
 * so the object follows the model. parse_object produces the kind of object the others work on.
 * take_array supplies take_entries with elements, and put_taken_array later writes them back.
 */
#include "model/zq-model-item/item_json.h"

#include <cmath>
#include <string>

#include "foundation/json/read.h"
#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item::json {

std::expected<zq_json::Object, zq_json::Error> parse_object(std::string_view text) {
  auto value = zq_json::parse(text);
  if (!value) return std::unexpected(std::move(value.error()));
  // The object is moved out of the local parse result. The error below still describes an intact
  // value, because it is reached only when there was no object to move.
  if (zq_json::Object* object = value->as_object()) return std::move(*object);
  return std::unexpected(zq_json::Error::invalid_type(zq_json::describe(*value), "a map"));
}

std::optional<zq_opaque_types::OpaqueString> ItemJson::load_string(const zq_json::Object& object,
                                                                   std::string_view key) {
  // Stored empty text comes back as an empty OpaqueString, not as nothing, so callers can tell it
  // from a missing key.
  const std::optional<std::string_view> text = access::find_string(object, key);
  if (!text) return std::nullopt;
  return zq_opaque_types::OpaqueString(*text);
}

void update_json_str(zq_json::Object& object, std::string_view key, std::string_view text) {
  object.set(std::string(key), zq_json::Value(text));
}

void update_json_i64(zq_json::Object& object, std::string_view key, std::int64_t value) {
  // std::int64_t is long on some platforms and long long on others; the cast gives Value the same
  // type on each.
  object.set(std::string(key), zq_json::Value(static_cast<long long>(value)));
}

void update_json_f64(zq_json::Object& object, std::string_view key, double value) {
  object.set(std::string(key),
             std::isfinite(value) ? zq_json::Value(value) : zq_json::Value(nullptr));
}

void save_string(zq_json::Object& object, std::string_view key,
                 std::optional<std::string_view> text) {
  if (text) {
    update_json_str(object, key, *text);
  } else {
    object.remove(key);
  }
}

void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<bool> value) {
  if (value) {
    object.set(std::string(key), zq_json::Value(*value));
  } else {
    object.remove(key);
  }
}

void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::string_view> value) {
  save_string(object, key, value);
}

void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::uint8_t> value) {
  if (value) {
    // std::uint8_t is normally unsigned char, so it is widened to reach Value as a plain number.
    object.set(std::string(key), zq_json::Value(static_cast<unsigned>(*value)));
  } else {
    object.remove(key);
  }
}

void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<float> value) {
  if (!value) {
    object.remove(key);
  } else if (std::isfinite(*value)) {
    // Widening is exact, so a float set from 0.1 is stored as about 0.10000000149, not as 0.1.
    update_json_f64(object, key, static_cast<double>(*value));
  }
}

void save_non_empty_str(zq_json::Object& object, std::string_view key, std::string_view text) {
  if (text.empty()) {
    object.remove(key);
  } else {
    update_json_str(object, key, text);
  }
}

std::optional<zq_json::Array> take_array(zq_json::Object& object, std::string_view key) {
  zq_json::Value* value = object.find(key);
  zq_json::Array* array = value == nullptr ? nullptr : value->as_array();
  if (array == nullptr || array->empty()) return std::nullopt;
  // The elements must leave before null is assigned, since `array` points into `*value`. Removing
  // the key instead would move the object's last key into the gap and change the stored order.
  zq_json::Array taken = std::move(*array);
  *value = nullptr;
  return taken;
}

namespace internal {

// fill_array_entries sizes the array to the sum of both lists and each slot uses up one element,
// so 2 entries and 1 unrecognized element fill exactly 3 slots. This is called only if slots
// outlast both lists.
void log_array_too_long(std::string_view key) {
  ZQ_LOG(zq_log::Level::Error,
         "while saving a '{}' array into for an item, the destination array was too long, even "
         "though it was resized to match the source array. This shouldn't be possible.",
         key);
}

}  // namespace internal

}  // namespace zq_model_item::json
