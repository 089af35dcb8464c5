// The stored item's overview and details on any JSON object: each read and
// written back unchanged is the object read; each read into the item model and
// saved into the object it came from is saved again unchanged.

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

std::optional<zq_json::Object> saved_details(const zq_json::Object& stored) {
  zq_json::Object saved = stored;
  if (!item::json::save_details(saved, item::ItemDetails::from_raw_parts(stored))) {
    return std::nullopt;
  }
  return saved;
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
  zq_fuzz::check(details_written.has_value() && text_of(*details_written) == stored_text,
                 "details written back unchanged are the details read");

  zq_fuzz::check(text_of(overview_set_to_what_it_reads(stored)) == stored_text,
                 "an overview whose keys are set to what they read is written back unchanged");

  if (auto details = saved_details(stored)) {
    auto again = saved_details(*details);
    zq_fuzz::check(again.has_value(), "details saved once save again");
    zq_fuzz::check(*again == *details, "details saved once are saved again unchanged");
  }
  return 0;
}
