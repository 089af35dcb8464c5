// The stored item's overview and details on any JSON object: each read and
// written back unchanged is the object read, also with each key the program
// writes set to what it reads.

#include "foundation/ids/uuid.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "fuzz/fuzz_support.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/overview.h"

namespace {

namespace item = zq_model_item;

// Compact text, keys in their order.
std::string text_of(const zq_json::Object& object) {
  return zq_json::to_string(zq_json::Value(object));
}

const zq_uuid::Uuid<zq_uuid::Item> kItem("itemaaaaaaaaaaaaaaaaaaaaaa");

// The overview read from `stored` with each key the program writes set to
// what it reads, written back.
zq_json::Object overview_set_to_what_it_reads(const zq_json::Object& stored) {
  item::ItemOverview overview = item::ItemOverview::from_raw_parts(kItem, stored);
  overview.set_title(std::string(overview.title()));
  overview.set_url(std::string(overview.url()));
  overview.set_tags(overview.tags());
  overview.set_ps(overview.ps());
  overview.set_pbe(overview.pbe());
  overview.set_pgrng(overview.pgrng());
  return item::json::write_overview(overview);
}

// The details read, with the password, login fields and sections each set
// to what they read as, then written.
zq_json::Object details_set_to_themselves(const zq_json::Object& stored) {
  item::ItemDetails details = item::ItemDetails::from_raw_parts(stored);
  std::optional<zq_opaque_types::OpaqueString> password;
  if (const auto read = details.password()) password.emplace(*read);
  details.set_password(password ? std::optional(password->view()) : std::nullopt);
  details.mutable_login_fields() = std::vector(details.login_fields());
  details.mutable_sections() = std::vector(details.sections());
  return item::json::write_details(details);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto tree = zq_json::parse(zq_fuzz::text_of(data, size));
  if (!tree || !tree->is_object()) return 0;
  const zq_json::Object& stored = *tree->as_object();

  const std::string stored_text = text_of(stored);
  zq_fuzz::check(text_of(item::json::write_overview(
                     item::ItemOverview::from_raw_parts(kItem, stored))) == stored_text,
                 "an overview written back unchanged is the overview read");
  auto details_written = item::json::write_details(item::ItemDetails::from_raw_parts(stored));
  zq_fuzz::check(text_of(details_written) == stored_text,
                 "details written back unchanged are the details read");

  zq_fuzz::check(text_of(overview_set_to_what_it_reads(stored)) == stored_text,
                 "an overview whose keys are set to what they read is written back unchanged");

  zq_fuzz::check(text_of(details_set_to_themselves(stored)) == stored_text,
                 "details set to what they read as are written back unchanged");
  return 0;
}
