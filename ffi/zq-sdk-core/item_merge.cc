#include "ffi/zq-sdk-core/item_merge.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/hidden_value_removal.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/website_conversion.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"
#include "sdk-errors/validation.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using item_field::ItemFieldType;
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

// Whether `stored` shows as `edited`: its title and type unchanged, and
// its value too when `with_value`.
bool shows_as(const zq_model_item::Section& section, const zq_model_item::SectionField& stored,
              const ItemField& edited, bool with_value) {
  const ItemField shown = item_field::from_internal_section_field(stored, section.name());
  return shown.title == edited.title && shown.field_type == edited.field_type &&
         (!with_value || shown.value == edited.value);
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
  field.set_id(item_field::stored_field_id(edited));
  field.set_title(edited.title.view());
  field.set_value(value);
  return field;
}

// The stored field each edited field edits (nullptr for a new field), each
// stored field taken once. Fields pair by id, in their own section first:
// there, the edited fields of one id pair with the stored section's fields
// of that id. When the edit keeps their number, each pairs with its own
// entry, the one at its position among them; when it adds or removes some
// (so positions shift), the ones it shows unchanged keep their entries
// first, then the ones whose title and type it keeps, each at its own
// position, else a twin's alike; then the others take the entries at their
// positions, then those left. So a stored entry, with its attributes and
// keys, stays with its field and does not move to a twin, unless the twins
// share title and type and the edit both removes one and changes another,
// where nothing tells them apart. A field that finds no entry in its own
// section (one the edit moved there) then takes an entry of its id that
// the fields of the entry's own section left, one it shows unchanged first.
class FieldPairing {
 public:
  FieldPairing(const Item& edited, const std::vector<zq_model_item::Section>& stored)
      : edited_(edited), stored_(stored), match_(edited.fields.size(), nullptr) {
    taken_.reserve(stored.size());
    for (const auto& section : stored) taken_.emplace_back(section.fields().size(), false);
  }

  // Pairs the fields of edited section `e` with those of stored section `s`.
  void pair_in_section(std::size_t e, std::size_t s) {
    const std::string& section_id = edited_.sections[e].id;
    std::vector<std::string_view> ids;
    for (const ItemField& field : edited_.fields) {
      if (field.section_id == section_id && std::ranges::find(ids, field.id) == ids.end()) {
        ids.push_back(field.id);
      }
    }
    for (std::string_view id : ids) pair_twins(section_id, id, s);
  }

  // Pairs the fields that no entry of their own section took.
  void pair_moved() {
    for (const auto same : {Same::Shown, Same::Id}) {
      for (std::size_t f = 0; f < edited_.fields.size(); ++f) {
        if (!edited_.fields[f].section_id || match_[f] != nullptr) continue;
        for (std::size_t s = 0; s < stored_.size() && match_[f] == nullptr; ++s) {
          const auto& fields = stored_[s].fields();
          for (std::size_t i = 0; i < fields.size() && match_[f] == nullptr; ++i) {
            if (fields[i].id() == edited_.fields[f].id) try_take(f, s, i, same);
          }
        }
      }
    }
  }

  const zq_model_item::SectionField* match(std::size_t f) const { return match_[f]; }

 private:
  // How alike an edited field and a stored entry of its id must be to
  // pair: shown the same, the same title and type, or only the id.
  enum class Same : std::uint8_t { Shown, Titled, Id };

  // The edited fields of section `section_id` with id `id`, and the fields
  // of stored section `s` with that id, paired as the class says.
  void pair_twins(std::string_view section_id, std::string_view id, std::size_t s) {
    std::vector<std::size_t> edited;
    for (std::size_t f = 0; f < edited_.fields.size(); ++f) {
      if (edited_.fields[f].section_id == section_id && edited_.fields[f].id == id) {
        edited.push_back(f);
      }
    }
    std::vector<std::size_t> stored;
    const auto& fields = stored_[s].fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].id() == id) stored.push_back(i);
    }
    if (edited.size() == stored.size()) {
      // Nothing added or removed: each is its own entry.
      for (std::size_t k = 0; k < edited.size(); ++k) try_take(edited[k], s, stored[k], Same::Id);
      return;
    }
    for (const Same same : {Same::Shown, Same::Titled, Same::Id}) {
      for (std::size_t k = 0; k < edited.size() && k < stored.size(); ++k) {
        if (match_[edited[k]] == nullptr) try_take(edited[k], s, stored[k], same);
      }
      for (const std::size_t f : edited) {
        for (std::size_t k = 0; k < stored.size() && match_[f] == nullptr; ++k) {
          try_take(f, s, stored[k], same);
        }
      }
    }
  }

  // Pairs edited field `f` with stored field `i` of section `s` when that
  // is untaken and as alike as `same` asks.
  void try_take(std::size_t f, std::size_t s, std::size_t i, Same same) {
    if (taken_[s][i] || match_[f] != nullptr) return;
    const zq_model_item::SectionField& candidate = stored_[s].fields()[i];
    if (same != Same::Id &&
        !shows_as(stored_[s], candidate, edited_.fields[f], same == Same::Shown)) {
      return;
    }
    taken_[s][i] = true;
    match_[f] = &candidate;
  }

  const Item& edited_;
  const std::vector<zq_model_item::Section>& stored_;
  std::vector<std::vector<bool>> taken_;
  std::vector<const zq_model_item::SectionField*> match_;
};

// The sections in the edit's order, each the stored section of its id (or
// a new one) holding the edit's fields for it, each over the stored field
// FieldPairing gives it.
std::vector<zq_model_item::Section> merged_sections(const Item& edited,
                                                    const zq_model_item::ItemDetails& stored) {
  const std::vector<zq_model_item::Section>& stored_sections = stored.sections();
  std::vector<bool> section_taken(stored_sections.size(), false);
  std::vector<std::optional<std::size_t>> section_match(edited.sections.size());
  for (std::size_t e = 0; e < edited.sections.size(); ++e) {
    for (std::size_t s = 0; s < stored_sections.size() && !section_match[e]; ++s) {
      if (!section_taken[s] && stored_sections[s].name() == edited.sections[e].id) {
        section_match[e] = s;
        section_taken[s] = true;
      }
    }
  }
  FieldPairing pairing(edited, stored_sections);
  for (std::size_t e = 0; e < edited.sections.size(); ++e) {
    if (section_match[e]) pairing.pair_in_section(e, *section_match[e]);
  }
  pairing.pair_moved();

  std::vector<zq_model_item::Section> sections;
  sections.reserve(edited.sections.size());
  for (std::size_t e = 0; e < edited.sections.size(); ++e) {
    const item_section::ItemSection& edited_section = edited.sections[e];
    const std::optional<std::size_t> match = section_match[e];
    zq_model_item::Section section =
        match ? stored_sections[*match]
              : zq_model_item::Section::new_(edited_section.id, edited_section.title.view());
    section.set_title(edited_section.title.view());
    section.mutable_fields().clear();
    for (std::size_t f = 0; f < edited.fields.size(); ++f) {
      if (edited.fields[f].section_id != edited_section.id) continue;
      section.mutable_fields().push_back(merged_field(edited.fields[f], pairing.match(f)));
    }
    sections.push_back(std::move(section));
  }
  return sections;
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
  std::vector<std::optional<std::size_t>> match(edited.size());
  std::vector<bool> taken(stored.size(), false);
  auto pair_up = [&](auto same) {
    for (std::size_t e = 0; e < edited.size(); ++e) {
      for (std::size_t s = 0; s < stored.size() && !match[e]; ++s) {
        if (!taken[s] && same(edited[e], stored[s])) {
          match[e] = s;
          taken[s] = true;
        }
      }
    }
  };
  pair_up([](const Website& website, const zq_model_item::ItemUrl& url) {
    return item_website::website_from(url) == website;
  });
  pair_up([](const Website& website, const zq_model_item::ItemUrl& url) {
    return url.url() == website.url;
  });
  std::vector<zq_model_item::ItemUrl> urls;
  urls.reserve(edited.size());
  for (std::size_t e = 0; e < edited.size(); ++e) {
    zq_model_item::ItemUrl fresh = item_website::to_item_url(edited[e]);
    if (!match[e]) {
      urls.push_back(std::move(fresh));
      continue;
    }
    zq_model_item::ItemUrl url = stored[*match[e]];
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
    if (!field.section_id && zq_model_item::place_of(field.id, kind) == ValuePlace::None) {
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
