// The JSON reader on any text, in both duplicate-key modes: a document that
// reads is written compactly, and that text reads back to the same tree and
// writes to the same text.

#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  for (auto duplicates : {zq_json::DuplicateKeys::kReplace, zq_json::DuplicateKeys::kKeep}) {
    auto tree = zq_json::parse(text, duplicates);
    if (!tree) continue;
    const std::string written = zq_json::to_string(*tree);
    auto again = zq_json::parse(written, duplicates);
    zq_fuzz::check(again.has_value(), "the written text reads");
    zq_fuzz::check(*again == *tree, "the written text reads back to the same tree");
    zq_fuzz::check(zq_json::to_string(*again) == written,
                   "writing the tree again gives the same text");
  }
  return 0;
}
