// The listing's reader of a decrypted overview on any text: it must accept
// and refuse what reading the text as one object does, with the same error,
// and show the title and websites the whole overview gives. One reader is
// used for input after input, as a listing does, so that nothing of an
// earlier overview may show through. The one-pass reader of the common
// form must read only texts that read as an object, and show what the
// whole overview gives.

#include <string>

#include "foundation/ids/uuid.h"
#include "fuzz/fuzz_support.h"
#include "model/zq-model-item/item_json.h"
#include "model/zq-model-item/listed_overview.h"
#include "model/zq-model-item/overview.h"

namespace {

namespace item = zq_model_item;

const zq_uuid::Uuid<zq_uuid::Item> kItem("itemaaaaaaaaaaaaaaaaaaaaaa");

std::string shown(const item::ListedOverview& overview) {
  std::string text =
      std::string(overview.title().view()) + '\n' + std::string(overview.url().view()) + '\n';
  for (const auto& url : overview.urls()) {
    text += std::string(url.url.view()) + '\t' + std::string(url.label.view()) + '\t' +
            std::to_string(static_cast<int>(url.mode)) + '\n';
  }
  text += '\n';
  for (const auto& url : overview.websites()) {
    text += std::string(url.url.view()) + '\t' + std::string(url.label.view()) + '\t' +
            std::to_string(static_cast<int>(url.mode)) + '\n';
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static item::ListedOverview listed;
  static item::ListedOverview common;
  const std::string_view text = zq_fuzz::text_of(data, size);
  auto object = item::json::parse_object(text);
  const bool read_common = common.read_common(text);
  zq_fuzz::check(!read_common || object.has_value(),
                 "the common form's reader takes only what reading the object accepts");
  auto read = listed.read(text, kItem.text());
  zq_fuzz::check(read.has_value() == object.has_value(),
                 "the listing accepts what reading the object accepts");
  if (!object) {
    zq_fuzz::check(read.error().to_string() == object.error().to_string(),
                   "the listing refuses with the error of reading the object");
    return 0;
  }
  item::ListedOverview from_model;
  from_model.assign(item::ItemOverview::from_raw_parts(kItem, *object));
  zq_fuzz::check(shown(listed) == shown(from_model),
                 "the listing shows what the whole overview gives");
  zq_fuzz::check(!read_common || shown(common) == shown(from_model),
                 "the common form's reader shows what the whole overview gives");
  return 0;
}
