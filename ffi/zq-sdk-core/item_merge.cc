#include "ffi/zq-sdk-core/item_merge.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/field_pairing.h"
#include "ffi/zq-sdk-core/field_sections.h"
#include "ffi/zq-sdk-core/hidden_value_removal.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/pair_by_key.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"
#include "sdk-errors/validation.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using item_website::AutofillBehavior;
using item_website::Website;
using zq_model_item::kPassword;
using zq_model_item::kUsername;
using zq_model_item::ValuePlace;

// The section-less field of `edited` with this id, or nullptr.
const ItemField* outside_field(const Item& edited, std::string_view id) {
  for (const ItemField& field : edited.fields) {
    if (!field.section_id && field.id == id) return &field;
  }
  return nullptr;
}

// Sets the text of a value kind that has one (every kind with a public
// type does).
void set_text(zq_model_item::SectionFieldValue& value, const zq_opaque_types::OpaqueString& text) {
  std::visit(
      [&](auto& alternative) {
        if constexpr (requires { alternative.text; }) alternative.text = text;
      },
      value.variant());
}

// An edited field over the stored field it edits (or a new field).
zq_model_item::SectionField merged_field(const ItemField& edited,
                                         const zq_model_item::SectionField* stored) {
  if (stored == nullptr) return item_field::to_internal_section_field(edited);
  zq_model_item::SectionField field = *stored;
  zq_model_item::SectionFieldValue value = stored->value();
  if (item_field::public_field_type(value.kind()) == edited.field_type) {
    set_text(value, edited.value);
  } else {
    value = item_field::stored_value(edited);
  }
  field.set_id(item_field::stored_field_id(edited).view());
  field.set_title(edited.title.view());
  field.set_value(value);
  return field;
}

// The sections in the edit's order, each the stored section of its id (or
// a new one) holding the edit's fields for it, each over the stored field
// pair_fields gives it.
std::vector<zq_model_item::Section> merged_sections(const Item& edited,
                                                    const zq_model_item::ItemDetails& stored) {
  const std::vector<zq_model_item::Section>& stored_sections = stored.sections();
  // Each edited section takes the first stored section of its id.
  Pairs sections(edited.sections.size(), stored_sections.size());
  pair_by_key<std::string_view>(
      sections,
      [&](std::size_t e) { return std::optional<std::string_view>(edited.sections[e].id.view()); },
      [&](std::size_t s) { return std::optional(stored_sections[s].name()); });
  // The stored section of each edited field's section (validate() refuses
  // sections sharing an id).
  const std::vector<std::optional<std::size_t>> section_of_field = section_of_each_field(edited);
  std::vector<std::optional<std::size_t>> own_section(edited.fields.size());
  for (std::size_t f = 0; f < edited.fields.size(); ++f) {
    if (section_of_field[f]) own_section[f] = sections.match[*section_of_field[f]];
  }
  const std::vector<std::optional<StoredFieldPlace>> pairs =
      pair_fields(edited, stored_sections, own_section);

  const std::vector<std::vector<std::size_t>> fields_of_section =
      fields_of_each_section(edited, section_of_field);
  std::vector<zq_model_item::Section> merged;
  merged.reserve(edited.sections.size());
  for (std::size_t e = 0; e < edited.sections.size(); ++e) {
    const item_section::ItemSection& edited_section = edited.sections[e];
    const std::optional<std::size_t> match = sections.match[e];
    zq_model_item::Section section =
        match ? stored_sections[*match]
              : zq_model_item::Section::new_(edited_section.id.view(), edited_section.title.view());
    section.set_title(edited_section.title.view());
    section.mutable_fields().clear();
    section.mutable_fields().reserve(fields_of_section[e].size());
    for (const std::size_t f : fields_of_section[e]) {
      const zq_model_item::SectionField* paired =
          pairs[f] ? &stored_sections[pairs[f]->section].fields()[pairs[f]->field] : nullptr;
      section.mutable_fields().push_back(merged_field(edited.fields[f], paired));
    }
    merged.push_back(std::move(section));
  }
  return merged;
}

// The login fields of an item that keeps its username and password in them
// (a Login item): the item's username and password fields (its first login
// field of each designation) carry the edit's values (or go when the edit
// has no such field), every other login field stays; a username or password
// new to the item is added after them.
std::vector<zq_model_item::LoginField> merged_login_fields(
    const std::vector<zq_model_item::LoginField>& stored, const ItemField* username,
    const ItemField* password) {
  const auto* stored_username = zq_model_item::designated_login_field(stored, kUsername);
  const auto* stored_password = zq_model_item::designated_login_field(stored, kPassword);
  std::vector<zq_model_item::LoginField> fields;
  fields.reserve(stored.size() + 2);
  for (const zq_model_item::LoginField& login_field : stored) {
    const bool is_username = &login_field == stored_username;
    if (!is_username && &login_field != stored_password) {
      fields.push_back(login_field);
      continue;
    }
    const ItemField* edited = is_username ? username : password;
    if (edited == nullptr) continue;
    fields.push_back(login_field);
    fields.back().set_value(edited->value.view());
  }
  if (username != nullptr && stored_username == nullptr) {
    fields.push_back(item_field::to_username_login_field(*username));
  }
  if (password != nullptr && stored_password == nullptr) {
    fields.push_back(item_field::to_password_login_field(*password));
  }
  return fields;
}

// The websites in the edit's order, each over a stored URL entry: first
// one with the same address, label and mode, then one with the same
// address, else a new entry. Stored entries no website takes are removed
// with their keys.
std::vector<zq_model_item::ItemUrl> merged_urls(const std::vector<Website>& edited,
                                                const std::vector<zq_model_item::ItemUrl>& stored) {
  Pairs pairs(edited.size(), stored.size());
  using Whole = std::tuple<std::string_view, std::string_view, AutofillBehavior>;
  pair_by_key<Whole>(
      pairs,
      [&](std::size_t e) {
        return std::optional(
            Whole(edited[e].url.view(), edited[e].label.view(), edited[e].autofill_behavior));
      },
      [&](std::size_t s) {
        return std::optional(Whole(stored[s].url(), stored[s].label(),
                                   item_website::autofill_behavior_from(stored[s].mode())));
      });
  pair_by_key<std::string_view>(
      pairs, [&](std::size_t e) { return std::optional(edited[e].url.view()); },
      [&](std::size_t s) { return std::optional(stored[s].url()); });
  std::vector<zq_model_item::ItemUrl> urls;
  urls.reserve(edited.size());
  for (std::size_t e = 0; e < edited.size(); ++e) {
    zq_model_item::ItemUrl fresh = item_website::to_item_url(edited[e]);
    if (!pairs.match[e]) {
      urls.push_back(std::move(fresh));
      continue;
    }
    zq_model_item::ItemUrl url = stored[*pairs.match[e]];
    url.set_label(fresh.label());
    url.set_mode(fresh.mode());
    urls.push_back(std::move(url));
  }
  return urls;
}

// Whether the overview's passkey is read from the legacy form, which takes
// its relying party from the legacy single URL: it does not read without
// that URL.
bool passkey_needs_legacy_url(const zq_model_item::ItemOverview& overview) {
  if (!overview.passkey()) return false;
  zq_json::Object without_url;
  for (std::string_view key : {"passkey", "passkeyId"}) {
    if (const zq_json::Value* value = overview.json().find(key)) {
      without_url.set(std::string(key), *value);
    }
  }
  return !zq_model_item::json::load_passkey_overview(without_url).has_value();
}

void merge_websites(const Item& edited, const zq_model_item::Item& stored,
                    zq_model_item::ItemOverview& overview) {
  if (edited.websites == item_website::get_websites(stored.overview, stored.metadata.category)) {
    return;
  }
  overview.mutable_urls() = merged_urls(edited.websites, stored.overview.urls());
  // The legacy single URL stands for the websites while the list is empty:
  // once the edit changes them it is cleared, so that a removal sticks and
  // a changed address leaves no stale copy, unless a passkey of the legacy
  // form reads its relying party from it.
  if ((overview.urls().empty() || stored.overview.urls().empty()) &&
      !passkey_needs_legacy_url(stored.overview)) {
    overview.set_url({});
  }
}

// The strength values of a changed password: those of a new password, none
// when it was removed.
void set_changed_password_strength(zq_model_item::ItemOverview& overview,
                                   std::optional<std::string_view> password) {
  if (password) {
    set_password_strength(overview, *password);
  } else {
    overview.set_ps(std::nullopt);
    overview.set_pbe(std::nullopt);
    overview.set_pgrng(std::nullopt);
  }
}

// The field's value, borrowed from it.
std::optional<std::string_view> value_of(const ItemField* field) {
  if (field == nullptr) return std::nullopt;
  return field->value.view();
}

}  // namespace

std::expected<zq_model_item::Item, Error> merge_into_stored(const Item& edited,
                                                            const zq_model_item::Item& stored) {
  const auto kind = stored.metadata.category.kind();
  const zq_model_item::CategoryShape shape = zq_model_item::shape_of(kind);
  zq_sdk_errors::ValidationErrors refusals;

  zq_model_item::Item merged = stored;
  merged.overview.set_title(edited.title.view());
  merged.overview.set_tags(edited.tags);
  merged.details.mutable_sections() = merged_sections(edited, stored.details);

  const std::optional<std::string_view> password = value_of(outside_field(edited, kPassword));
  if (shape.password == ValuePlace::LoginField) {
    refusals.add_errors_of(check_login_field_removals(edited, stored));
    merged.details.mutable_login_fields() =
        merged_login_fields(stored.details.login_fields(), outside_field(edited, kUsername),
                            outside_field(edited, kPassword));
    // A password field the edit adds takes the place of the password the
    // item falls back to in the details, so that the item keeps one
    // password; a removed password takes its copy in the details with it.
    if (shape.password_fallback == ValuePlace::DetailsPassword &&
        ((password && zq_model_item::shown_login_field(stored, kPassword) == nullptr) ||
         removes_shown_password(edited, stored))) {
      merged.details.set_password(std::nullopt);
    }
  } else if (shape.password == ValuePlace::DetailsPassword) {
    // A password kept in the details always shows (a Password item's), the
    // empty text for none.
    const std::optional<std::string_view> old = stored.details.password();
    if (password ? *password != old.value_or("") : old.has_value()) {
      merged.details.set_password(password);
    }
  }
  if (shape.shows_websites) {
    merge_websites(edited, stored, merged.overview);
    refusals.add_errors_of(check_websites_shown(edited, merged));
  }
  if (!refusals.empty()) return std::unexpected(Error::InvalidUserInput{std::move(refusals)});
  for (const ItemField& field : edited.fields) {
    if (!field.section_id && zq_model_item::place_of(field.id.view(), kind) == ValuePlace::None) {
      return std::unexpected(Error::Internal{internal_messages::kFieldOutsideSections});
    }
  }

  const std::optional<std::string_view> new_password = zq_model_item::item_password(merged);
  if (new_password != zq_model_item::item_password(stored)) {
    set_changed_password_strength(merged.overview, new_password);
  }
  return merged;
}

}  // namespace zq_sdk_core::model::item
