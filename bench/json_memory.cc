// Resident memory around one large document read into a value tree and
// released, as for a host that reads one large answer: the memory the tree
// took should go back to the system with it.
//
// Usage: json_memory [megabytes of JSON text, default 30] [rounds, default 2]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "tests/support/resident_memory.h"

namespace {

// Item overviews, each with a few strings, a number and a list of websites.
std::string make_document(std::size_t bytes) {
  std::string out;
  out.reserve(bytes + 4096);
  zq_json::Writer writer(out);
  writer.begin_array();
  for (int n = 0; out.size() < bytes; ++n) {
    writer.begin_object();
    writer.key("uuid");
    writer.string("item" + std::to_string(n) + "aaaaaaaaaaaaaaaaaaaa");
    writer.key("title");
    writer.string("Account n\xc2\xb0" + std::to_string(n));
    writer.key("ps");
    writer.u64(static_cast<std::uint64_t>(n % 100));
    writer.key("URLs");
    writer.begin_array();
    for (int w = 0; w < 1 + n % 3; ++w) {
      writer.begin_object();
      writer.key("u");
      writer.string("https://service" + std::to_string(n) + ".example.com/login");
      writer.key("l");
      writer.string("website");
      writer.end_object();
    }
    writer.end_array();
    writer.end_object();
  }
  writer.end_array();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 30;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::string text = make_document(megabytes << 20);
  const double before = zq_test_support::resident_megabytes();
  std::printf("text %.1f MB; resident before reading %.1f MB\n",
              static_cast<double>(text.size()) / (1 << 20), before);
  for (int round = 1; round <= rounds; ++round) {
    double with_tree = 0;
    {
      auto tree = zq_json::parse(text);
      if (!tree) {
        std::fprintf(stderr, "%s\n", std::string(tree.error().to_string().view()).c_str());
        return 1;
      }
      with_tree = zq_test_support::resident_megabytes();
    }
    const double after = zq_test_support::resident_megabytes();
    std::printf("round %d: with the tree %.1f MB (+%.1f), after releasing it %.1f MB (+%.1f)\n",
                round, with_tree, with_tree - before, after, after - before);
  }
  return 0;
}
