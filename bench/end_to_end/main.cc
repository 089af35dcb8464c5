// The library end to end against the test service (its own process), next
// to the floor of each operation timed in the same run on the same data.
// Library CPU is this process's own CPU time (getrusage, every thread:
// the host's polling thread and the library's I/O thread), so the
// service's work is not in it. Run it pinned to one core (taskset); the
// script run_end_to_end.sh starts the service and does that.
//
//   end_to_end_bench --fixture FILE [--rounds N] [--resolves M] [--json OUT]
//                    [--listings-only 1|library]
//
// --listings-only 1 times only the listings; "library" runs only the
// library's listings, no floors, for a profiler.
//   end_to_end_bench --fixture FILE --memory VAULT_INDEX [--json OUT]
//
// --json also writes every round's figures to OUT, for run_end_to_end.sh
// to pool rounds of several runs.
//
// The second form lists one vault in a fresh process, twice, and prints how
// far each listing raised the process's peak memory above what it held
// before, against the length of the result text. The fixture holds no
// large texts (the answers are in files of their own), so the heap is an
// ordinary host's when the first listing starts.

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/end_to_end/floors.h"
#include "bench/end_to_end/json_files.h"
#include "bench/end_to_end/library_driver.h"
#include "bench/end_to_end/round_figures.h"
#include "tests/support/resident_memory.h"

namespace zq_bench {
namespace {

struct Options {
  std::string fixture;
  int rounds = 7;
  int resolves = 20;
  int memory_vault = -1;
  std::string json_out;
  bool listings_only = false;
  bool library_only = false;  // no floors: for a profiler
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) throw std::runtime_error("missing value after " + flag);
    const std::string value = argv[++i];
    if (flag == "--fixture") {
      options.fixture = value;
    } else if (flag == "--rounds") {
      options.rounds = std::stoi(value);
    } else if (flag == "--resolves") {
      options.resolves = std::stoi(value);
    } else if (flag == "--memory") {
      options.memory_vault = std::stoi(value);
    } else if (flag == "--listings-only") {
      options.listings_only = value == "1" || value == "library";
      options.library_only = value == "library";
    } else if (flag == "--json") {
      options.json_out = value;
    } else {
      throw std::runtime_error("unknown option " + flag);
    }
  }
  if (options.fixture.empty()) throw std::runtime_error("--fixture FILE is required");
  return options;
}

double cpu_ms_of(const std::function<void()>& work) {
  const double start = process_cpu_ms();
  work();
  return process_cpu_ms() - start;
}

// The CPU time of one of `calls` runs of `work`, in ms.
double per_call_ms(int calls, const std::function<void()>& work) {
  return cpu_ms_of([&] {
           for (int i = 0; i < calls; ++i) work();
         }) /
         calls;
}

// The median and the range of a series of rounds, as text.
std::string spread(const std::vector<double>& values, int precision = 2) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[96];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", precision, median(values), precision, *low,
                precision, *high);
  return text;
}

// The median of the rounds' own ratios: a round's library and floor run
// back to back, under the same load of the machine.
std::string ratio(const std::vector<double>& library, const std::vector<double>& floor) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < library.size(); ++i) ratios.push_back(library[i] / floor[i]);
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", median(ratios));
  return text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string list_parameters(const nlohmann::json& vault) {
  return nlohmann::json{{"vault_id", vault.at("uuid")}}.dump();
}

floors::Bytes key_of(const nlohmann::json& vault) {
  return floors::base64url_decode(vault.at("key").get<std::string>());
}

// How far one listing raises the process's peak resident memory above what
// it held just before.
struct PeakRise {
  double bytes = 0;
  double before = 0;
  std::size_t text_length = 0;
};

PeakRise list_once(LibraryDriver& library, const std::string& list) {
  malloc_trim(0);
  PeakRise rise;
  rise.before = static_cast<double>(zq_test_support::status_kib("VmRSS")) * 1024.0;
  {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";  // the peak (VmHWM) starts again from the current size
  }
  rise.text_length = library.invoke_result_length(list);
  rise.bytes = static_cast<double>(zq_test_support::status_kib("VmHWM")) * 1024.0 - rise.before;
  return rise;
}

// The first listing of the process, and a later one (after the allocator
// has seen one): the peak rise of each against the result text.
int measure_memory(const nlohmann::json& fixture, int vault_index, const std::string& json_out) {
  const nlohmann::json& vault = fixture.at("vaults").at(vault_index);
  LibraryDriver library;
  const std::string client =
      library.init_client(client_config(fixture.at("token").get<std::string>()));
  const std::string list = invocation(client, "ItemsListAll", list_parameters(vault));
  const int items = vault.at("items").get<int>();
  const PeakRise first = list_once(library, list);
  const PeakRise later = list_once(library, list);
  for (const auto& [name, rise] : {std::pair{"first", first}, std::pair{"later", later}}) {
    std::printf(
        "memory %d items, %s listing: peak +%.1f MB over %.1f MB before, result text %.2f MB,"
        " %.2fx the result text, %.0f bytes of peak per item\n",
        items, name, rise.bytes / 1e6, rise.before / 1e6, rise.text_length / 1e6,
        rise.bytes / rise.text_length, rise.bytes / items);
  }
  write_json_file(json_out, {{"case", "memory " + std::to_string(items)},
                             {"first", first.bytes},
                             {"later", later.bytes},
                             {"text", first.text_length}});
  library.release_client(client);
  return 0;
}

// One listing case: the library's ItemsListAll of one vault and its two
// floors on the same answer.
class ListingCase {
 public:
  ListingCase(LibraryDriver& library, const std::string& client, const nlohmann::json& vault)
      : library_(library),
        answer_(read_file(vault.at("overviews_answer_file").get<std::string>())),
        narrow_(answer_, key_of(vault)),
        wide_(answer_, key_of(vault), vault.at("uuid").get<std::string>()),
        tight_(answer_, key_of(vault), vault.at("uuid").get<std::string>()),
        list_(invocation(client, "ItemsListAll", list_parameters(vault))),
        items_(vault.at("items").get<int>()) {
    const std::string first = library_.invoke(list_);  // also fills the vault-key cache
    text_length_ = first.size();
    if (nlohmann::json::parse(first).size() != static_cast<std::size_t>(items_) ||
        narrow_.run() == 0) {
      throw std::runtime_error("the listing does not give every item");
    }
    if (tight_.run() != first) {
      throw std::runtime_error("the tight floor's result text is not the library's");
    }
    if (const std::size_t floor_length = wide_.run(); floor_length != text_length_) {
      std::fprintf(stderr, "note: the wide floor writes %zu bytes of result, the library %zu\n",
                   floor_length, text_length_);
    }
  }

  void round(bool with_floors) {
    library_ms_.push_back(cpu_ms_of([&] { library_.invoke_result_length(list_); }));
    if (!with_floors) return;
    narrow_ms_.push_back(cpu_ms_of([&] { narrow_.run(); }));
    wide_ms_.push_back(cpu_ms_of([&] { wide_.run(); }));
    tight_ms_.push_back(cpu_ms_of([&] { tight_.run(); }));
  }

  void report() const {
    std::printf(
        "ItemsListAll %6d items  library %s  floor tight %s  narrow %s  wide %s"
        "  ratio %s / %s / %s\n",
        items_, spread(library_ms_).c_str(), spread(tight_ms_).c_str(), spread(narrow_ms_).c_str(),
        spread(wide_ms_).c_str(), ratio(library_ms_, tight_ms_).c_str(),
        ratio(library_ms_, narrow_ms_).c_str(), ratio(library_ms_, wide_ms_).c_str());
    std::printf(
        "  per item: library %.2f us, tight floor %.2f us, narrow floor %.2f us,"
        " wide floor %.2f us; result text %zu bytes (%.0f per item)\n",
        median(library_ms_) * 1e3 / items_, median(tight_ms_) * 1e3 / items_,
        median(narrow_ms_) * 1e3 / items_, median(wide_ms_) * 1e3 / items_, text_length_,
        static_cast<double>(text_length_) / items_);
  }

  nlohmann::json figures() const {
    return {{"case", "ItemsListAll " + std::to_string(items_)},
            {"library", library_ms_},
            {"narrow", narrow_ms_},
            {"wide", wide_ms_},
            {"tight", tight_ms_}};
  }

 private:
  LibraryDriver& library_;
  std::string answer_;
  floors::NarrowListing narrow_;
  floors::WideListing wide_;
  floors::TightListing tight_;
  std::string list_;
  int items_;
  std::size_t text_length_ = 0;
  std::vector<double> library_ms_, narrow_ms_, wide_ms_, tight_ms_;
};

// The floor of reading the fixture's one item: its vault key unwrapped,
// its overview and details decrypted.
floors::ResolveById item_read_floor(const nlohmann::json& resolve) {
  return floors::ResolveById(
      resolve.at("enc_vault_key").get<std::string>(), resolve.at("rsa_alg").get<std::string>(),
      resolve.at("rsa_key_pem").get<std::string>(), resolve.at("enc_overview").get<std::string>(),
      resolve.at("enc_details").get<std::string>());
}

// SecretsResolve by id, `calls` calls a round, against its floor; per call.
class ResolveCase {
 public:
  ResolveCase(LibraryDriver& library, const std::string& client, const nlohmann::json& resolve,
              int calls)
      : library_(library),
        floor_(item_read_floor(resolve)),
        call_(invocation(client, "SecretsResolve",
                         nlohmann::json{{"secret_reference", resolve.at("reference")}}.dump())),
        calls_(calls) {
    if (library_.invoke(call_).empty() || floor_.run() == 0) {
      throw std::runtime_error("the resolution gives nothing");
    }
  }

  void round() {
    library_ms_.push_back(per_call_ms(calls_, [&] { library_.invoke(call_); }));
    floor_ms_.push_back(per_call_ms(calls_, [&] { floor_.run(); }));
  }

  void report() const {
    std::printf("SecretsResolve by id     library %s  floor %s  ratio %s\n",
                spread(library_ms_, 3).c_str(), spread(floor_ms_, 3).c_str(),
                ratio(library_ms_, floor_ms_).c_str());
  }

  nlohmann::json figures() const {
    return {{"case", "SecretsResolve"}, {"library", library_ms_}, {"floor", floor_ms_}};
  }

 private:
  LibraryDriver& library_;
  floors::ResolveById floor_;
  std::string call_;
  int calls_;
  std::vector<double> library_ms_, floor_ms_;
};

// ItemsGet and ItemsPut of one typical login (a username, a password, a
// website and a tag), `calls` calls a round, per call, each against the
// floor of reading that item (the vault key unwrapped, overview and details
// decrypted). A put writes back what the last answer held, so each put is
// an unchanged update of the item's current version.
class ItemCase {
 public:
  ItemCase(LibraryDriver& library, const std::string& client, const nlohmann::json& resolve,
           int calls)
      : library_(library),
        client_(client),
        floor_(item_read_floor(resolve)),
        get_(invocation(
            client, "ItemsGet",
            nlohmann::json{{"vault_id", resolve.at("vault_id")}, {"item_id", resolve.at("item_id")}}
                .dump())),
        calls_(calls) {
    item_ = library_.invoke(get_);
    if (nlohmann::json::parse(item_).at("fields").empty()) {
      throw std::runtime_error("the item has no fields");
    }
  }

  void round() {
    get_ms_.push_back(per_call_ms(calls_, [&] { library_.invoke(get_); }));
    put_ms_.push_back(per_call_ms(calls_, [&] { item_ = library_.invoke(put()); }));
    floor_ms_.push_back(per_call_ms(calls_, [&] { floor_.run(); }));
  }

  void report() const {
    std::printf("ItemsGet                 library %s  floor %s  ratio %s\n",
                spread(get_ms_, 3).c_str(), spread(floor_ms_, 3).c_str(),
                ratio(get_ms_, floor_ms_).c_str());
    std::printf("ItemsPut (unchanged)     library %s  floor %s  ratio %s\n",
                spread(put_ms_, 3).c_str(), spread(floor_ms_, 3).c_str(),
                ratio(put_ms_, floor_ms_).c_str());
  }

  std::vector<nlohmann::json> figures() const {
    return {{{"case", "ItemsGet"}, {"library", get_ms_}, {"floor", floor_ms_}},
            {{"case", "ItemsPut"}, {"library", put_ms_}, {"floor", floor_ms_}}};
  }

 private:
  // The invocation that puts back the last answer (a string concatenation,
  // timed with the put).
  std::string put() const { return invocation(client_, "ItemsPut", "{\"item\":" + item_ + "}"); }

  LibraryDriver& library_;
  std::string client_;
  floors::ResolveById floor_;
  std::string get_;
  std::string item_;
  int calls_;
  std::vector<double> get_ms_, put_ms_, floor_ms_;
};

// init_client (a new client each time, released again) against the SRP
// exponentiations, plain and constant time.
class SignInCase {
 public:
  SignInCase(LibraryDriver& library, const nlohmann::json& fixture)
      : library_(library),
        config_(client_config(fixture.at("token").get<std::string>())),
        srp_(fixture.at("srp_x").get<std::string>()) {}

  void round() {
    std::string client;
    library_ms_.push_back(cpu_ms_of([&] { client = library_.init_client(config_); }));
    library_.release_client(client);
    plain_ms_.push_back(cpu_ms_of([&] { srp_.run(false); }));
    constant_time_ms_.push_back(cpu_ms_of([&] { srp_.run(true); }));
  }

  void report() const {
    std::printf(
        "init_client (sign-in)    library %s  SRP floor plain %s  constant time %s"
        "  ratio %s / %s\n",
        spread(library_ms_).c_str(), spread(plain_ms_).c_str(), spread(constant_time_ms_).c_str(),
        ratio(library_ms_, plain_ms_).c_str(), ratio(library_ms_, constant_time_ms_).c_str());
  }

  nlohmann::json figures() const {
    return {{"case", "init_client"},
            {"library", library_ms_},
            {"plain", plain_ms_},
            {"constant_time", constant_time_ms_}};
  }

 private:
  LibraryDriver& library_;
  std::string config_;
  floors::SrpExponentiations srp_;
  std::vector<double> library_ms_, plain_ms_, constant_time_ms_;
};

int run(const Options& options) {
  const nlohmann::json fixture = read_json_file(options.fixture);
  if (fixture.at("ca_file").is_string()) {
    setenv("SSL_CERT_FILE", fixture.at("ca_file").get<std::string>().c_str(), 1);
  }
  if (options.memory_vault >= 0) {
    return measure_memory(fixture, options.memory_vault, options.json_out);
  }

  LibraryDriver library;
  SignInCase sign_in(library, fixture);
  // The first sign-in (not counted) also starts the library's runtime.
  const std::string client =
      library.init_client(client_config(fixture.at("token").get<std::string>()));
  std::vector<std::unique_ptr<ListingCase>> listings;
  for (const auto& vault : fixture.at("vaults")) {
    listings.push_back(std::make_unique<ListingCase>(library, client, vault));
  }
  ResolveCase resolve(library, client, fixture.at("resolve"), options.resolves);
  ItemCase item(library, client, fixture.at("resolve"), options.resolves);

  // Every case once a round, so that all see the machine in the same state.
  for (int round = 0; round < options.rounds; ++round) {
    if (!options.listings_only) sign_in.round();
    for (auto& listing : listings) listing->round(!options.library_only);
    if (options.listings_only) continue;
    resolve.round();
    item.round();
  }
  library.release_client(client);

  std::printf(
      "CPU ms, median (range) of %d rounds; ratio: median of the rounds' library / floor\n\n",
      options.rounds);
  if (options.library_only) return 0;
  for (const auto& listing : listings) listing->report();
  if (options.listings_only) return 0;
  resolve.report();
  item.report();
  sign_in.report();
  nlohmann::json figures = nlohmann::json::array();
  for (const auto& listing : listings) figures.push_back(listing->figures());
  figures.push_back(resolve.figures());
  for (auto& case_figures : item.figures()) figures.push_back(std::move(case_figures));
  figures.push_back(sign_in.figures());
  write_json_file(options.json_out, figures);
  return 0;
}

}  // namespace
}  // namespace zq_bench

int main(int argc, char** argv) {
  try {
    return zq_bench::run(zq_bench::parse_options(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "end_to_end_bench: %s\n", error.what());
    return 1;
  }
}
