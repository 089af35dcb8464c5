/*
 * Maps each error kind to a fixed log text; the JSON and keychain errors held as payloads are left
 * out of it.
 */
#include "zq-item-format/error.h"

namespace zq_item_format {

std::string Error::log_text() const {
  switch (kind_) {
    case Kind::ItemDetailsDeserialization:
      return "error when deserializing item details";
    case Kind::ItemDetailsDecryption:
      return "error when decrypting item details";
    case Kind::ItemOverviewDeserialization:
      return "error when deserializing item overview";
    case Kind::ItemOverviewDecryption:
      return "error when decrypting item overview";
    case Kind::ItemConversion:
      // The pointer is not null here, because item_conversion is the one factory for this kind and
      // stores a std::string.
      return "item conversion failed: " + *payload<std::string>();
    case Kind::TimestampConversion:
      return "timestamp conversion failed";
  }
  return {};
}

}  // namespace zq_item_format
