// Writes the result text of a listing of 10,000 items (ids, titles and
// websites shaped like ordinary logins, some with characters to escape)
// from overviews already read, as ItemsListAll does, and writes the same
// text with hand-written appends into a plain string, its floor. The two
// texts are checked to be alike before anything is timed.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ffi/zq-sdk-core/overview_conversion.h"
#include "ffi/zq-sdk-core/result_text.h"
#include "model/zq-model-item/listed_overview.h"

namespace {

constexpr int kItems = 10'000;
constexpr std::string_view kVault = "vaultvaultvaultvaultvault2";

struct Listed {
  std::string uuid;
  std::string overview_text;
  zq_model_item::ListedOverview overview;
};

std::string item_id(int n) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string id(26, 'a');
  unsigned value = static_cast<unsigned>(n) * 2654435761u + 17u;
  for (char& c : id) {
    c = kAlphabet[value % 32];
    value = value * 1103515245u + 12345u;
  }
  return id;
}

const std::vector<Listed>& listing() {
  static const std::vector<Listed> items = [] {
    std::vector<Listed> made(kItems);
    for (int n = 0; n < kItems; ++n) {
      Listed& item = made[static_cast<std::size_t>(n)];
      item.uuid = item_id(n);
      char text[256];
      std::snprintf(
          text, sizeof text,
          R"({"title":"Account %05d%s","URLs":[{"u":"https://service%05d.example.com/login","l":"website"}],"tags":["team/%d"],"ps":0})",
          n, n % 10 == 0 ? R"( \"shared\")" : "", n, n % 17);
      item.overview_text = text;
      if (!item.overview.read(item.overview_text, item.uuid)) std::abort();
    }
    return made;
  }();
  return items;
}

std::size_t overview_text_length() {
  std::size_t length = 0;
  for (const Listed& item : listing()) length += item.overview_text.size();
  return length;
}

void write_listing(zq_sdk_core::ResultText& text) {
  zq_json::Writer writer(text);
  writer.begin_array();
  const std::size_t total = overview_text_length();
  bool sized = false;
  for (const Listed& item : listing()) {
    const zq_decrypted_item_api::ListedItemOverview listed{item.uuid, "001", item.overview,
                                                           static_cast<std::size_t>(kItems), total};
    if (!sized) {
      text.reserve(zq_sdk_core::model::item_overview::listing_text_estimate(listed, kVault.size()));
      sized = true;
    }
    zq_sdk_core::model::item_overview::write_listed_overview(writer, listed, kVault);
  }
  writer.end_array();
}

zq_sdk_core::ResultText library_text() {
  zq_sdk_core::ResultText text = zq_sdk_core::new_result_text();
  write_listing(text);
  return text;
}

// Only '"' and '\\' occur among the bytes to escape here.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    out += '\\';
    out += c;
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void floor_text(std::string& out) {
  out.clear();
  out += '[';
  for (const Listed& item : listing()) {
    out += out.size() > 1 ? ",{\"id\":" : "{\"id\":";
    append_quoted(out, item.uuid);
    out += ",\"title\":";
    append_quoted(out, item.overview.title().view());
    out += ",\"category\":\"Login\",\"vaultId\":";
    append_quoted(out, kVault);
    out += ",\"websites\":[";
    bool first = true;
    for (const auto& url : item.overview.websites()) {
      out += first ? "{\"url\":" : ",{\"url\":";
      first = false;
      append_quoted(out, url.url.view());
      out += ",\"label\":";
      append_quoted(out, url.label.view());
      out += ",\"autofillBehavior\":\"AnywhereOnWebsite\"}";
    }
    out += "]}";
  }
  out += ']';
}

void check_alike() {
  static const bool alike = [] {
    std::string floor;
    floor_text(floor);
    return library_text().view() == floor;
  }();
  if (!alike) std::abort();
}

// As ItemsListAll does: a new result text, sized once, released (wiped)
// after each listing.
void BM_LibraryWrite(benchmark::State& state) {
  check_alike();
  std::size_t bytes = 0;
  for (auto _ : state) {
    zq_sdk_core::ResultText text = library_text();
    bytes = text.size();
    benchmark::DoNotOptimize(text.view().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond);

// Into one result text used again (wiped in between), without new pages.
void BM_LibraryWriteWarmText(benchmark::State& state) {
  check_alike();
  zq_sdk_core::ResultText text = library_text();
  for (auto _ : state) {
    text.clear();
    write_listing(text);
    benchmark::DoNotOptimize(text.view().data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LibraryWriteWarmText)->Unit(benchmark::kMillisecond);

// Hand-written appends into a warm plain string.
void BM_FloorWrite(benchmark::State& state) {
  check_alike();
  std::string text;
  for (auto _ : state) {
    floor_text(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_FloorWrite)->Unit(benchmark::kMillisecond);

}  // namespace
