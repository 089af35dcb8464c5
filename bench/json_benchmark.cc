// Reads and writes a document shaped like a vault's item overview list
// (10,000 overviews) with our reader and writer, and parses and writes the
// same text with nlohmann-json for comparison.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"

namespace {

// Sets the size of the generated array, and is also the count that BM_OursReadTypedRecords expects
// to read back.
constexpr int kOverviews = 10'000;

// Order matters: make_document picks an entry by index and kUnsupported is a position in this
// array.
constexpr std::string_view kCategories[] = {"Login",      "Password",   "ApiCredentials",
                                            "SecureNote", "CreditCard", "Unsupported"};
// Index of "Unsupported", the last entry of kCategories. Reordering or extending that array means
// adjusting this number and the modulus in make_document.
constexpr std::size_t kUnsupported = 5;
// make_document indexes this array with the website counter, which reaches 2 at most, so it needs
// at least three entries.
constexpr std::string_view kAutofill[] = {"AnywhereOnWebsite", "ExactDomain", "Never"};

// Derives a 26-character id from the number and the salt alone, so each run produces the same
// document. For n = 0 and salt 'i' (105) the first character is index 105 % 32 = 9, 'j', and the
// next step gives index 14, 'o'.
std::string id_for(int n, char salt) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
  std::string id(26, 'a');
  unsigned value = static_cast<unsigned>(n) * 2654435761u + static_cast<unsigned>(salt);
  for (char& c : id) {
    c = kAlphabet[value % 32];
    // A linear congruential step. The arithmetic is unsigned, so overflow wraps instead of being
    // undefined.
    value = value * 1103515245u + 12345u;
  }
  return id;
}

// Builds the text with our own writer, which takes care of commas and escaping. All variation
// comes from n and no clock or random source is used, so the parsers are compared on identical
// bytes.
std::string make_document() {
  std::string out;
  zq_json::Writer writer(out);
  writer.begin_array();
  for (int n = 0; n < kOverviews; ++n) {
    writer.begin_object();
    writer.key("id");
    writer.string(id_for(n, 'i'));
    writer.key("title");
    // The degree sign is two UTF-8 bytes, and every seventh title holds quotation marks that must
    // be escaped, so readers meet both non-ASCII text and escapes.
    writer.string("Account n\xc2\xb0" + std::to_string(n) + (n % 7 == 0 ? " \"shared\"" : ""));
    writer.key("category");
    // The modulus 5 covers the first five categories and leaves "Unsupported" out of the document.
    writer.string(kCategories[static_cast<std::size_t>(n) % 5]);
    writer.key("vaultId");
    // The remainder limits the items to 13 vault ids, so these repeat across the list.
    writer.string(id_for(n % 13, 'v'));
    writer.key("websites");
    writer.begin_array();
    // Gives one, two or three websites in turn: n = 0 has one, n = 1 two, n = 2 three, n = 3 one
    // again.
    for (int w = 0; w < 1 + n % 3; ++w) {
      writer.begin_object();
      writer.key("url");
      writer.string("https://service" + std::to_string(n) +
                    ".example.com/login?step=" + std::to_string(w));
      writer.key("label");
      writer.string(w == 0 ? "website" : "alternate");
      writer.key("autofillBehavior");
      writer.string(kAutofill[static_cast<std::size_t>(w)]);
      writer.end_object();
    }
    writer.end_array();
    writer.key("tags");
    writer.begin_array();
    writer.string("team/" + std::to_string(n % 17));
    // Only even items get a second tag, so the tag lists differ in length.
    if (n % 2 == 0) writer.string("work");
    writer.end_array();
    writer.key("createdAt");
    // The remainder plus one stays within 1 to 9, which keeps the day at two digits after the
    // literal zero.
    writer.string("2024-03-0" + std::to_string(1 + n % 9) + "T10:15:30.123456Z");
    writer.key("updatedAt");
    writer.string("2025-11-2" + std::to_string(n % 10) + "T08:00:00Z");
    writer.end_object();
  }
  writer.end_array();
  return out;
}

// The text is built on the first call and then shared. Each benchmark calls this before its loop,
// so generating the text is not timed.
const std::string& document() {
  static const std::string text = make_document();
  return text;
}

// The target of the typed read. The autofill behaviour is kept as a number, not as text.
struct Website {
  std::string url;
  std::string label;
  std::size_t autofill = 0;
};

struct Overview {
  std::string id;
  std::string title;
  std::size_t category = 0;
  std::string vault_id;
  std::vector<Website> websites;
  std::vector<std::string> tags;
  std::string created_at;
  std::string updated_at;
};

// The enumerators count up from zero without gaps, and last_value marks where they end.
enum class WebsiteKey : std::uint8_t { kUrl, kLabel, kAutofillBehavior };
// The argument's value is ignored; its type selects the overload for this enum. An enumerator
// added at the end must be returned here instead.
constexpr WebsiteKey last_value(WebsiteKey) { return WebsiteKey::kAutofillBehavior; }
// Gives the JSON name of each key. The names must match those make_document writes, and the return
// after the switch only serves values outside the enum.
constexpr zq_json::Field website_field(WebsiteKey key) {
  switch (key) {
    case WebsiteKey::kUrl:
      return {"url"};
    case WebsiteKey::kLabel:
      return {"label"};
    case WebsiteKey::kAutofillBehavior:
      return {"autofillBehavior"};
  }
  return {};
}
// Built at compile time, so no read pays for setting up the field table.
constexpr auto kWebsite = zq_json::record_spec<website_field>("struct Website");

enum class OverviewKey : std::uint8_t {
  kId,
  kTitle,
  kCategory,
  kVaultId,
  kWebsites,
  kTags,
  kCreatedAt,
  kUpdatedAt,
};
constexpr OverviewKey last_value(OverviewKey) { return OverviewKey::kUpdatedAt; }
// The counterpart of website_field for the outer record; a new OverviewKey needs a case here and
// another in read_overview.
constexpr zq_json::Field overview_field(OverviewKey key) {
  switch (key) {
    case OverviewKey::kId:
      return {"id"};
    case OverviewKey::kTitle:
      return {"title"};
    case OverviewKey::kCategory:
      return {"category"};
    case OverviewKey::kVaultId:
      return {"vaultId"};
    case OverviewKey::kWebsites:
      return {"websites"};
    case OverviewKey::kTags:
      return {"tags"};
    case OverviewKey::kCreatedAt:
      return {"createdAt"};
    case OverviewKey::kUpdatedAt:
      return {"updatedAt"};
  }
  return {};
}
constexpr auto kOverview = zq_json::record_spec<overview_field>("struct ItemOverview");

// Fills a local Website field by field through the callback. On an error the partly filled record
// is dropped and only the error goes back to the caller.
std::expected<Website, zq_json::Error> read_website(zq_json::Reader& reader) {
  Website website;
  auto done = zq_json::read_record(reader, kWebsite,
                                   [&](WebsiteKey field, zq_json::Reader& r) -> zq_json::Status {
                                     switch (field) {
                                       case WebsiteKey::kUrl:
                                         return zq_json::read_string_into(r, website.url);
                                       case WebsiteKey::kLabel:
                                         return zq_json::read_string_into(r, website.label);
                                       case WebsiteKey::kAutofillBehavior: {
                                         auto autofill = zq_json::read_unit_enum(r, kAutofill, 0);
                                         if (!autofill)
                                           return std::unexpected(std::move(autofill.error()));
                                         website.autofill = *autofill;
                                         return {};
                                       }
                                     }
                                     return {};
                                   });
  if (!done) return std::unexpected(std::move(done.error()));
  return website;
}

// Works like read_website one level up, and hands the nested lists to read_vector with a reader
// for their elements.
std::expected<Overview, zq_json::Error> read_overview(zq_json::Reader& reader) {
  Overview overview;
  auto done = zq_json::read_record(
      reader, kOverview, [&](OverviewKey field, zq_json::Reader& r) -> zq_json::Status {
        switch (field) {
          case OverviewKey::kId:
            return zq_json::read_string_into(r, overview.id);
          case OverviewKey::kTitle:
            return zq_json::read_string_into(r, overview.title);
          case OverviewKey::kCategory: {
            auto category = zq_json::read_unit_enum(r, kCategories, kUnsupported);
            if (!category) return std::unexpected(std::move(category.error()));
            overview.category = *category;
            return {};
          }
          case OverviewKey::kVaultId:
            return zq_json::read_string_into(r, overview.vault_id);
          case OverviewKey::kWebsites: {
            // An error inside one website ends the callback with that error, which then fails the
            // whole overview.
            auto websites = zq_json::read_vector(r, read_website);
            if (!websites) return std::unexpected(std::move(websites.error()));
            overview.websites = std::move(*websites);
            return {};
          }
          case OverviewKey::kTags: {
            auto tags = zq_json::read_vector(r, zq_json::read_string);
            if (!tags) return std::unexpected(std::move(tags.error()));
            overview.tags = std::move(*tags);
            return {};
          }
          case OverviewKey::kCreatedAt:
            return zq_json::read_string_into(r, overview.created_at);
          case OverviewKey::kUpdatedAt:
            return zq_json::read_string_into(r, overview.updated_at);
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return overview;
}

// The value is declared inside the loop, so releasing the tree is timed along with building it.
void BM_OursParseIntoValue(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = zq_json::parse(text);
    if (!value) state.SkipWithError(std::string(value.error().to_string().view()).c_str());
    benchmark::DoNotOptimize(value);
  }
  // Throughput is counted in bytes of the shared input text, which makes the rates of the
  // benchmarks comparable.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OursParseIntoValue)->Unit(benchmark::kMillisecond);

// Reads the text straight into Overview structs, without building a zq_json::Value in this code.
void BM_OursReadTypedRecords(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto overviews = zq_json::from_text(
        text, [](zq_json::Reader& r) { return zq_json::read_vector(r, read_overview); });
    // The size check catches a read that succeeds but returns fewer or more than the 10,000
    // records.
    if (!overviews || overviews->size() != kOverviews) state.SkipWithError("typed read failed");
    benchmark::DoNotOptimize(overviews);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OursReadTypedRecords)->Unit(benchmark::kMillisecond);

// nlohmann's parse throws on malformed text, so there is no result to test here.
void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

// One parse per process: the case of a host that reads one large answer
// (run through bench/run_json.sh, which starts a process for each).
BENCHMARK(BM_OursParseIntoValue)
    ->Name("BM_OursParseIntoValueOnce")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Registers the same function a second time under another name; the fixed count of one stops the
// library from choosing its own number of iterations.
BENCHMARK(BM_NlohmannParse)
    ->Name("BM_NlohmannParseOnce")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The tree is parsed once before the loop, so only writing it and releasing the output string are
// timed.
void BM_OursWriteValue(benchmark::State& state) {
  const std::string& text = document();
  const zq_json::Value value = zq_json::parse(text).value();
  for (auto _ : state) {
    std::string out = zq_json::to_string(value);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_OursWriteValue)->Unit(benchmark::kMillisecond);

// dump() without arguments writes compact JSON with no indentation, the same style as the text it
// was parsed from.
void BM_NlohmannDump(benchmark::State& state) {
  const std::string& text = document();
  const nlohmann::json value = nlohmann::json::parse(text);
  for (auto _ : state) {
    std::string out = value.dump();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace
