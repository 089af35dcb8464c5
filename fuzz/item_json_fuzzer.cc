// The stored item's overview and details on any JSON object: each is read
// into the item model and written back into the object it came from; after
// that one load and save, another changes nothing.

#include "foundation/ids/uuid.h"
#include "foundation/json/read.h"
#include "fuzz/fuzz_support.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/overview.h"

namespace {

namespace item = zq_model_item;

const zq_uuid::Uuid<zq_uuid::Item> kItem("itemaaaaaaaaaaaaaaaaaaaaaa");

zq_json::Object saved_overview(const zq_json::Object& stored) {
  zq_json::Object saved = stored;
  item::json::save_overview(saved, item::ItemOverview::from_raw_parts(kItem, stored));
  return saved;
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

  const zq_json::Object overview = saved_overview(stored);
  zq_fuzz::check(saved_overview(overview) == overview,
                 "an overview saved once is saved again unchanged");

  if (auto details = saved_details(stored)) {
    auto again = saved_details(*details);
    zq_fuzz::check(again.has_value(), "details saved once save again");
    zq_fuzz::check(*again == *details, "details saved once are saved again unchanged");
  }
  return 0;
}
