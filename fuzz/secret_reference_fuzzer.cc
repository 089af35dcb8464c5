// The secret-reference parser on any text: a reference that parses, written
// out again from its parts, parses to the same reference.

#include <string>

#include "fuzz/fuzz_support.h"
#include "zq-secret-reference/secret_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = zq_fuzz::text_of(data, size);
  auto reference = zq_secret_reference::parse(text);
  (void)zq_secret_reference::is_valid_uuid(text);
  if (!reference) return 0;
  std::string written = "zq://" + reference->vault + "/" + reference->item + "/";
  if (reference->section) written += *reference->section + "/";
  written += reference->field;
  if (reference->attribute) written += "?attribute=totp";
  auto again = zq_secret_reference::parse(written);
  zq_fuzz::check(again.has_value() && *again == *reference,
                 "a reference written from its parts parses to the same reference");
  return 0;
}
