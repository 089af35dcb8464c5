/*
 * Loads the corpus of stored items once per test program and offers the helpers that turn items
 * back into JSON text for comparison. Each corpus entry is kept in two forms built from the same
 * JSON: the raw document and the model item read from it. A test can therefore write the item and
 * compare the result with the document. A corpus that does not parse, or lacks an object it needs,
 * throws instead of leaving tests to pass over nothing.
 */
#pragma once

// The corpus of stored items written by hand from the stored format
// (tests/data/stored_items.json), and how the tests write an item.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "model/zq-model-item/item.h"
#include "zq-item-format/item.h"

namespace zq_sdk_core::model::testing {

// Later than the creation and update times given to the corpus items below, so an update runs
// after both.
inline constexpr std::int64_t kCorpusNow = 1800000000;
inline const zq_uuid::Uuid<zq_uuid::Vault> kCorpusVault("vaultaaaaaaaaaaaaaaaaaaaaa");

struct CorpusItem {
  std::string name;
  bool editable;
  zq_json::Object document;  // {"overview": ..., "details": ...}
  zq_model_item::Item stored;
};

// The result refers into the given object, which must outlive it.
inline const zq_json::Object& member_object(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  if (value == nullptr || !value->is_object())
    throw std::runtime_error("no object " + std::string(key));
  return *value->as_object();
}

inline std::vector<CorpusItem> load_corpus() {
  std::ifstream file(ZQ_STORED_ITEMS_CORPUS);
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = zq_json::parse(text.str());
  if (!parsed || !parsed->is_array()) throw std::runtime_error("corpus does not read");
  std::vector<CorpusItem> corpus;
  int n = 0;
  // An entry must be an object with a string "name" and "category", a boolean "editable" and the
  // objects "overview" and "details".
  for (const zq_json::Value& entry : *parsed->as_array()) {
    const zq_json::Object& object = *entry.as_object();
    zq_json::Object document;
    document.set("overview", member_object(object, "overview"));
    document.set("details", member_object(object, "details"));
    // Counting from 10 keeps the number at two digits for up to 90 entries, so every such id has 4
    // + 20 + 2 = 26 characters.
    const zq_uuid::Uuid<zq_uuid::Item> id("item" + std::string(20, 'a') + std::to_string(10 + n++));
    corpus.push_back(CorpusItem{
        .name = std::string(*object.find("name")->as_string()),
        .editable = *object.find("editable")->as_bool(),
        .document = std::move(document),
        .stored = zq_model_item::Item{
            .metadata = {.uuid = id,
                         .category = zq_q4_schema::categories::Category::from(
                             *object.find("category")->as_string()),
                         .created_at = 1700000000,
                         .updated_at = 1700000100,
                         .version = 4},
            .overview =
                zq_model_item::ItemOverview::from_raw_parts(id, member_object(object, "overview")),
            .details = zq_model_item::ItemDetails::from_raw_parts(member_object(object, "details")),
        }});
  }
  return corpus;
}

inline const std::vector<CorpusItem>& corpus() {
  // Built at the first call and shared by all tests, hence the const reference: tests copy an item
  // before they change it.
  static const std::vector<CorpusItem> items = load_corpus();
  return items;
}

// The item's two objects as they would be stored, as {"overview", "details"}.
inline zq_json::Object written(const zq_model_item::Item& item) {
  auto objects = zq_item_format::item::serialize_item(item);
  zq_json::Object document;
  document.set("overview", std::move(objects.first));
  document.set("details", std::move(objects.second));
  return document;
}

// Keeps the member order and the text of numbers visible, so comparing two texts is stricter than
// comparing values.
inline std::string text_of(const zq_json::Object& object) {
  return zq_json::to_string(zq_json::Value(object));
}

}  // namespace zq_sdk_core::model::testing
