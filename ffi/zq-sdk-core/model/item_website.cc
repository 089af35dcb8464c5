/*
 * Reads and writes the websites of an item as JSON, with the rule for when each may be autofilled.
 * The address and label must be strings, but the behaviour is read leniently: its value is taken
 * whole and passed to invalid_to_default, which turns whatever it does not recognise into the
 * default. Names are matched and written from the same switch, behavior_name.
 */
#include "ffi/zq-sdk-core/model/item_website.h"

#include <array>
#include <optional>

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item_website {
namespace {

constexpr std::string_view behavior_name(AutofillBehavior behavior) {
  switch (behavior) {
    case AutofillBehavior::AnywhereOnWebsite:
      return "AnywhereOnWebsite";
    case AutofillBehavior::ExactDomain:
      return "ExactDomain";
    case AutofillBehavior::Never:
      return "Never";
  }
  return {};
}

// The array form follows this order, so a new key belongs at the end, with last_value moved to it.
enum class WebsiteKey : std::uint8_t { kUrl, kLabel, kAutofillBehavior };
constexpr WebsiteKey last_value(WebsiteKey) { return WebsiteKey::kAutofillBehavior; }
constexpr zq_json::Field website_field(WebsiteKey key) {
  switch (key) {
    case WebsiteKey::kUrl:
      return {"url"};
    case WebsiteKey::kLabel:
      return {"label"};
    case WebsiteKey::kAutofillBehavior:
      return {"autofillBehavior"};
  }
  return {};
}
constexpr auto kSpec = zq_json::record_spec<website_field>("struct Website");

// Gives no value for an unknown name, leaving the choice of a default to the caller.
std::optional<AutofillBehavior> FromName(std::string_view text) {
  return zq_json::enum_named<behavior_name>(text);
}

}  // namespace

std::string_view name(AutofillBehavior behavior) { return behavior_name(behavior); }

AutofillBehavior invalid_to_default(const zq_json::Value& value) {
  std::optional<AutofillBehavior> named;
  if (const auto text = value.as_string()) {
    named = FromName(*text);
  } else if (const zq_json::Object* object = value.as_object();
             object && object->size() == 1 && object->members()[0].value.is_null()) {
    // The size is tested before the first member is touched, so an empty object is never indexed.
    // {"Never": null} gives Never, while {"Never": 1} leaves named empty and ends as
    // AnywhereOnWebsite.
    named = FromName(object->members()[0].key);
  }
  return named.value_or(AutofillBehavior::AnywhereOnWebsite);
}

std::expected<Website, zq_json::Error> read_website(zq_json::Reader& reader) {
  Website website;
  auto done = zq_json::read_record(reader, kSpec,
                                   [&](WebsiteKey field, zq_json::Reader& r) -> zq_json::Status {
                                     switch (field) {
                                       case WebsiteKey::kUrl:
                                         return zq_json::read_string_into(r, website.url);
                                       case WebsiteKey::kLabel:
                                         return zq_json::read_string_into(r, website.label);
                                       case WebsiteKey::kAutofillBehavior: {
                                         // Reading a generic value first lets a number, null or
                                         // list through to the default; only JSON that cannot be
                                         // read at all fails here. Repeated keys are kept, so an
                                         // object that repeats a key does not count as the one-key
                                         // form.
                                         auto value = r.read_value(zq_json::DuplicateKeys::kKeep);
                                         if (!value)
                                           return std::unexpected(std::move(value.error()));
                                         website.autofill_behavior = invalid_to_default(*value);
                                         return {};
                                       }
                                     }
                                     return {};
                                   });
  if (!done) return std::unexpected(std::move(done.error()));
  return website;
}

void write_website(zq_json::Writer& writer, const Website& website) {
  write_website_parts(writer, website.url.view(), website.label.view(), website.autofill_behavior);
}

// Takes views, so a caller holding only the texts can write a website without building a Website;
// write_website comes through here too, which keeps the two outputs the same.
void write_website_parts(zq_json::Writer& writer, std::string_view url, std::string_view label,
                         AutofillBehavior autofill_behavior) {
  writer.begin_object();
  writer.key("url");
  writer.string(url);
  writer.key("label");
  writer.string(label);
  writer.key("autofillBehavior");
  writer.string(name(autofill_behavior));
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item_website
