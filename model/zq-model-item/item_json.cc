#include "model/zq-model-item/item_json.h"

#include <cmath>
#include <string>

#include "foundation/zq-log/log.h"
#include "model/zq-model-item/json_access.h"

namespace zq_model_item::json {

std::optional<std::string> ItemJson::load_string(const zq_json::Object& object,
                                                 std::string_view key) {
  const std::string* text = access::find_string(object, key);
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<zq_encoding::Bytes> ItemJson::load_vec_from_base64url(const zq_json::Object& object,
                                                                    std::string_view key) {
  return access::find_item_bytes(object, key);
}

void update_json_str(zq_json::Object& object, std::string_view key, std::string_view text) {
  object.set(std::string(key), zq_json::Value(text));
}

void update_json_i64(zq_json::Object& object, std::string_view key, std::int64_t value) {
  object.set(std::string(key), zq_json::Value(static_cast<long long>(value)));
}

void update_json_f64(zq_json::Object& object, std::string_view key, double value) {
  object.set(std::string(key),
             std::isfinite(value) ? zq_json::Value(value) : zq_json::Value(nullptr));
}

void save_string(zq_json::Object& object, std::string_view key,
                 const std::optional<std::string>& text) {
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
                    const std::optional<std::string>& value) {
  save_string(object, key, value);
}

void save_or_remove(zq_json::Object& object, std::string_view key,
                    std::optional<std::uint8_t> value) {
  if (value) {
    object.set(std::string(key), zq_json::Value(static_cast<unsigned>(*value)));
  } else {
    object.remove(key);
  }
}

void save_or_remove(zq_json::Object& object, std::string_view key, std::optional<float> value) {
  if (!value) {
    object.remove(key);
  } else if (std::isfinite(*value)) {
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

void save_vec_to_base64url(zq_json::Object& object, std::string_view key,
                           std::optional<std::span<const std::uint8_t>> bytes) {
  if (bytes) {
    update_json_str(object, key, zq_encoding::base64url(*bytes));
  } else {
    object.remove(key);
  }
}

namespace internal {

void log_array_too_long(std::string_view key) {
  ZQ_LOG(zq_log::Level::Error,
         "while saving a '{}' array into for an item, the destination array was too long, even "
         "though it was resized to match the source array. This shouldn't be possible.",
         key);
}

void prepare_slot(zq_json::Value& slot, const zq_json::Value& source, SlotStart start) {
  if (!slot.is_object()) slot = zq_json::Object();
  if (start == SlotStart::kWriterAppliesSource) return;
  if (const zq_json::Object* kept = source.as_object()) {
    *slot.as_object() = *kept;
  } else {
    slot.as_object()->clear();
  }
}

}  // namespace internal

}  // namespace zq_model_item::json
