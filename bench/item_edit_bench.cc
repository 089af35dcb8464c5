// An ItemsPut's own work on one large item, without the network and the
// cryptography: the stored details and the host's invocation read from
// their texts, the item shown, the edit checked and merged
// (item_to_update), the item layer's half of the merge
// (apply_item_updates), the stored objects written as the seal takes them,
// and the answer's text. The item is a secure note whose one section holds
// N text fields, either all of one id (twins, as another client may store
// them) or each of its own id; the edit changes one value, or every value.
//
// The floor, timed in the same process on the same texts, is what any
// update of the item does with them: the stored details and the invocation
// read into the value tree and written out again. Each case checks the
// details the library writes before anything is timed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/zq-sdk-core/invoke_parameters.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_writes.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "zq-item-format/apply_item_updates.h"
#include "zq-item-format/item.h"

namespace {

using zq_sdk_core::model::item::Item;

constexpr std::int64_t kNow = 1800000000;
const zq_uuid::Uuid<zq_uuid::Vault> kVault("vaultaaaaaaaaaaaaaaaaaaaaa");
const zq_uuid::Uuid<zq_uuid::Item> kItem("itemaaaaaaaaaaaaaaaaaaaaaa");

enum class Ids { One, Distinct };
enum class Edit { OneValue, EveryValue };

struct Case {
  const char* name;
  Ids ids;
  int fields;
  Edit edit;
};

constexpr Case kCases[] = {
    {"one_value/twins/5000", Ids::One, 5'000, Edit::OneValue},
    {"one_value/twins/20000", Ids::One, 20'000, Edit::OneValue},
    {"one_value/distinct/5000", Ids::Distinct, 5'000, Edit::OneValue},
    {"one_value/distinct/20000", Ids::Distinct, 20'000, Edit::OneValue},
    {"every_value/twins/10000", Ids::One, 10'000, Edit::EveryValue},
};

bool changed(const Case& c, int n) { return c.edit == Edit::EveryValue || n == c.fields / 2; }

std::string value_of(const Case& c, int n, bool after_edit) {
  char text[32];
  std::snprintf(text, sizeof text, "%s %05d", after_edit && changed(c, n) ? "new" : "old", n);
  return text;
}

// The details object of the item: one section of text fields.
std::string details_text(const Case& c, bool after_edit) {
  std::string text = R"({"sections":[{"name":"s","title":"S","fields":[)";
  for (int n = 0; n < c.fields; ++n) {
    char id[16];
    std::snprintf(id, sizeof id, "f%05d", n);
    if (n > 0) text += ',';
    text += R"({"t":"T","n":")";
    text += c.ids == Ids::One ? "x" : id;
    text += R"(","k":"string","v":")" + value_of(c, n, after_edit) + "\"}";
  }
  return text + "]}]}";
}

constexpr std::string_view kOverviewText = R"({"title":"Large"})";

zq_json::Object object_of(std::string_view text) {
  auto value = zq_json::parse(text);
  if (!value || value->as_object() == nullptr) std::abort();
  return std::move(*value->as_object());
}

// The stored item as the item layer reads it from its decrypted texts.
zq_model_item::Item read_stored(std::string_view details) {
  return zq_model_item::Item{
      .metadata = {.uuid = kItem,
                   .category = zq_q4_schema::categories::Category(
                       zq_q4_schema::categories::Category::Kind::SecureNote),
                   .created_at = 1700000000,
                   .updated_at = 1700000100,
                   .version = 2},
      .overview = zq_model_item::ItemOverview::from_raw_parts(kItem, object_of(kOverviewText)),
      .details = zq_model_item::ItemDetails::from_raw_parts(object_of(details)),
  };
}

// The host's ItemsPut invocation: the item as ItemsGet shows it, edited.
std::string invocation_text(const Case& c, const std::string& details) {
  Item item = zq_sdk_core::model::item::from_internal(read_stored(details), kVault);
  for (int n = 0; n < c.fields; ++n) {
    item.fields[static_cast<std::size_t>(n)].value =
        zq_opaque_types::OpaqueString(value_of(c, n, true));
  }
  const zq_sdk_core::ResultText written = zq_sdk_core::write_json_result(
      [&](zq_json::Writer& writer) { zq_sdk_core::model::item::write_item(writer, item); });
  return R"({"invocation":{"clientId":0,"parameters":{"name":"ItemsPut","parameters":{"item":)" +
         std::string(written.view()) + "}}}}";
}

struct Texts {
  std::string details;
  std::string invocation;
  std::string expected_details;
};

Texts texts_of(const Case& c) {
  Texts texts{details_text(c, false), "", details_text(c, true)};
  texts.invocation = invocation_text(c, texts.details);
  return texts;
}

Item edited_item(std::string_view invocation) {
  auto parameters = zq_sdk_core::read_invoke_parameters(invocation);
  if (!parameters) std::abort();
  auto& authenticated = std::get<zq_sdk_core::invocations::Authenticated>(parameters->invocation);
  return std::move(std::get<zq_sdk_core::invocations::ItemsPut>(authenticated.parameters).item);
}

struct Written {
  std::string details;
  zq_sdk_core::ResultText answer;
};

Written library_put(const Texts& texts) {
  zq_model_item::Item stored = read_stored(texts.details);
  const Item edited = edited_item(texts.invocation);
  const Item shown = zq_sdk_core::model::item::from_internal(stored, kVault);
  auto merged = zq_sdk_core::items::item_to_update(edited, stored, shown);
  if (!merged) std::abort();
  zq_item_format::apply_item_updates(std::move(*merged), stored, kNow);
  auto objects = zq_item_format::item::serialize_item(stored);
  Written written{zq_json::to_string(zq_json::Value(std::move(objects.second))), {}};
  written.answer = zq_sdk_core::write_json_result([&](zq_json::Writer& writer) {
    zq_sdk_core::model::item::write_item(writer,
                                         zq_sdk_core::model::item::from_internal(stored, kVault));
  });
  return written;
}

void floor_put(const Texts& texts) {
  auto details = zq_json::parse(texts.details);
  auto invocation = zq_json::parse(texts.invocation);
  if (!details || !invocation) std::abort();
  std::string written_details = zq_json::to_string(*details);
  std::string answer = zq_json::to_string(*invocation);
  benchmark::DoNotOptimize(written_details.data());
  benchmark::DoNotOptimize(answer.data());
}

void BM_Library(benchmark::State& state, const Case& c) {
  const Texts texts = texts_of(c);
  if (library_put(texts).details != texts.expected_details) {
    std::fprintf(stderr, "%s: the written details are not the expected ones\n", c.name);
    std::abort();
  }
  for (auto _ : state) {
    Written written = library_put(texts);
    benchmark::DoNotOptimize(written.details.data());
  }
}

void BM_Floor(benchmark::State& state, const Case& c) {
  const Texts texts = texts_of(c);
  for (auto _ : state) floor_put(texts);
}

const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("BM_Library/") + c.name).c_str(), BM_Library, c)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Floor/") + c.name).c_str(), BM_Floor, c)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
