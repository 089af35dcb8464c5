#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "foundation/json/error.h"
#include "foundation/json/reader.h"
#include "foundation/json/value.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_sdk_core::model::item_website {

enum class AutofillBehavior {
  AnywhereOnWebsite,  // the default
  ExactDomain,
  Never,
};
constexpr AutofillBehavior last_value(AutofillBehavior) { return AutofillBehavior::Never; }

std::string_view name(AutofillBehavior behavior);

// A behaviour's name as a string, or as the one key of an object whose value
// is null; anything else (null, other names, other values) gives
// AnywhereOnWebsite. Never fails.
AutofillBehavior invalid_to_default(const zq_json::Value& value);

// A website of an item; its address and label are decrypted item text.
struct Website {
  zq_opaque_types::OpaqueString url;     // "url"
  zq_opaque_types::OpaqueString label;   // "label"
  AutofillBehavior autofill_behavior{};  // "autofillBehavior"

  bool operator==(const Website&) const = default;
};

// An object with "url", "label" (strings) and "autofillBehavior" (any value,
// read by invalid_to_default), all required; or the array of the three.
std::expected<Website, zq_json::Error> read_website(zq_json::Reader& reader);
void write_website(zq_json::Writer& writer, const Website& website);
// The same object from its parts.
void write_website_parts(zq_json::Writer& writer, std::string_view url, std::string_view label,
                         AutofillBehavior autofill_behavior);

}  // namespace zq_sdk_core::model::item_website
