// The JSON reader on any text, in both duplicate-key modes: a document that
// reads is written compactly, and that text reads back to the same tree and
// writes to the same text. A reader that refuses lone surrogate escapes
// agrees with the tree reader on every other text.

#include "foundation/json/read.h"
#include "foundation/json/text_reader.h"
#include "foundation/json/writer.h"
#include "fuzz/fuzz_support.h"

namespace {

// The text as a reader that refuses lone surrogates reads it into a tree.
std::expected<zq_json::Value, zq_json::Error> read_refusing(std::string_view text,
                                                            zq_json::DuplicateKeys duplicates) {
  zq_json::TextReader reader(text, zq_json::LoneSurrogates::kRefuse);
  auto value = reader.read_value(duplicates);
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  for (auto duplicates : {zq_json::DuplicateKeys::kReplace, zq_json::DuplicateKeys::kKeep}) {
    auto tree = zq_json::parse(text, duplicates);
    auto refusing = read_refusing(text, duplicates);
    if (refusing) {
      zq_fuzz::check(tree.has_value() && *tree == *refusing,
                     "what the refusing reader reads, the tree reader reads alike");
    } else if (tree) {
      zq_fuzz::check(refusing.error().message() == "lone leading surrogate in hex escape" ||
                         refusing.error().message() == "unexpected end of hex escape",
                     "the tree reader accepts more only for lone surrogates");
    }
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
