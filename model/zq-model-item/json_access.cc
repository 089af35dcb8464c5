/*
 * Looks up typed values in item JSON, folding a missing key and a value of another type into one
 * "nothing" result, so callers need a single check. The find functions leave the object untouched
 * and return pointers, views or numbers. child_object is the exception: it changes the parent so
 * that there is always an object to write into.
 */
#include "model/zq-model-item/json_access.h"

namespace zq_model_item::json::access {

const zq_json::Object* find_object(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value == nullptr ? nullptr : value->as_object();
}

std::optional<std::string_view> find_string(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  if (value == nullptr) return std::nullopt;
  return value->as_string();
}

zq_opaque_types::OpaqueString string_or_empty(const zq_json::Object& object, std::string_view key) {
  return zq_opaque_types::OpaqueString(text_or_empty(object, key));
}

std::string_view text_or_empty(const zq_json::Object& object, std::string_view key) {
  // A missing key, another type and stored empty text all give the same empty view; find_string
  // tells the last one apart.
  return find_string(object, key).value_or(std::string_view());
}

std::optional<std::int64_t> find_i64(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value == nullptr ? std::nullopt : value->as_i64();
}

std::optional<std::uint64_t> find_u64(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value == nullptr ? std::nullopt : value->as_u64();
}

zq_json::Object& child_object(zq_json::Object& parent, std::string_view key) {
  zq_json::Value* value = parent.find(key);
  // set gives access to the stored value, so the returned reference points into `parent`, not at
  // the temporary.
  if (value == nullptr) return *parent.set(std::string(key), zq_json::Object()).as_object();
  // Assigning through the found value keeps the key's position, but whatever it held, such as a
  // string or null, is lost.
  if (!value->is_object()) *value = zq_json::Object();
  return *value->as_object();
}

}  // namespace zq_model_item::json::access
