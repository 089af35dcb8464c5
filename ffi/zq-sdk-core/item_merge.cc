#include "ffi/zq-sdk-core/item_merge.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// How much an edited field has in common with a stored field of its id:
// whether it stands in that field's section, and which of the title, the
// type and the value it shows the same.
struct Resemblance {
  bool same_section = false;
  bool title = false;
  bool type = false;
  bool value = false;

  bool operator==(const Resemblance&) const = default;
};

// The pairing tiers, best first. A field shown unchanged comes first, in
// its own section, then moved to another. Then, in the field's own
// section, the stored field with the most of title, type and value in
// common (where the count ties, title before type before value), down to
// the id alone; then the same in other sections.
constexpr std::array<Resemblance, 16> kTiers = [] {
  std::array<Resemblance, 16> tiers{};
  std::size_t next = 0;
  tiers[next++] = {true, true, true, true};
  tiers[next++] = {false, true, true, true};
  for (const bool same_section : {true, false}) {
    for (const auto& [title, type, value] :
         {std::array{true, true, false}, std::array{true, false, true},
          std::array{false, true, true}, std::array{true, false, false},
          std::array{false, true, false}, std::array{false, false, true},
          std::array{false, false, false}}) {
      tiers[next++] = {same_section, title, type, value};
    }
  }
  return tiers;
}();

// The stored field each edited field edits (nullptr for a new field), each
// stored field taken once. An edited field pairs only with a stored field
// of its id, the one it most resembles: tier by tier (kTiers), every pair
// of a tier is made before any of the next. Within a tier, where several
// pairs are as good, position decides: first the k-th field of the id in
// its section with the k-th stored field of the id in its section, then,
// in the edit's order, the first untaken stored field. So a field the edit
// shows unchanged keeps its own entry wherever it stands; a changed one
// keeps its entry while a twin does not resemble it better; twins alike
// in title and type whose values both changed pair by position.
class FieldPairing {
 public:
  // `own_section[f]`: the stored section of edited field `f`'s section,
  // where it has one.
  FieldPairing(const Item& edited, const std::vector<zq_model_item::Section>& stored,
               const std::vector<std::optional<std::size_t>>& own_section)
      : edited_(edited),
        stored_(stored),
        own_section_(own_section),
        rank_(edited.fields.size(), 0),
        match_(edited.fields.size(), nullptr) {
    std::map<std::string_view, Twins> twins;
    for (std::size_t f = 0; f < edited.fields.size(); ++f) {
      const ItemField& field = edited.fields[f];
      if (!field.section_id) continue;
      Twins& group = twins[field.id.view()];
      rank_[f] = static_cast<std::size_t>(std::ranges::count_if(group.edited, [&](std::size_t g) {
        return edited.fields[g].section_id == field.section_id;
      }));
      group.edited.push_back(f);
    }
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const auto& fields = stored[s].fields();
      std::map<std::string_view, std::size_t> ranks;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto group = twins.find(fields[i].id());
        if (group == twins.end()) continue;
        group->second.stored.emplace_back(s, i, ranks[fields[i].id()]++, fields[i]);
      }
    }
    for (auto& entry : twins) pair(entry.second);
  }

  const zq_model_item::SectionField* match(std::size_t f) const { return match_[f]; }

 private:
  // A stored field: where it stands, its rank among the fields of its id
  // in its section, the title, type and value the public item shows of it
  // (the empty value for a field of no public type, which is shown as
  // Unsupported), and whether an edited field took it.
  struct Twin {
    Twin(std::size_t section, std::size_t index, std::size_t rank,
         const zq_model_item::SectionField& field)
        : section(section),
          index(index),
          rank(rank),
          title(field.title()),
          type(item_field::public_field_type(field.kind()).value_or(ItemFieldType::Unsupported)) {
      if (type != ItemFieldType::Unsupported) value = field.value().to_string();
    }

    std::size_t section;
    std::size_t index;
    std::size_t rank;
    std::string_view title;
    ItemFieldType type;
    zq_opaque_types::OpaqueString value;
    bool taken = false;
  };
  // The edited and stored fields of one id.
  struct Twins {
    std::vector<std::size_t> edited;
    std::vector<Twin> stored;
  };

  Resemblance resemblance(std::size_t f, const Twin& twin) const {
    const ItemField& field = edited_.fields[f];
    return Resemblance{own_section_[f] == twin.section, twin.title == field.title.view(),
                       twin.type == field.field_type, twin.value == field.value};
  }

  void pair(Twins& group) {
    for (const Resemblance& tier : kTiers) {
      pair_tier(group, tier,
                [&](std::size_t f, const Twin& twin) { return twin.rank == rank_[f]; });
      pair_tier(group, tier, [](std::size_t, const Twin&) { return true; });
    }
  }

  // Pairs, in the edit's order, each unpaired field of `group` with the
  // first untaken stored field that resembles it as `tier` says and that
  // `position` accepts.
  template <typename Position>
  void pair_tier(Twins& group, const Resemblance& tier, Position position) {
    for (const std::size_t f : group.edited) {
      if (match_[f] != nullptr) continue;
      for (Twin& twin : group.stored) {
        if (twin.taken || !position(f, twin) || resemblance(f, twin) != tier) continue;
        twin.taken = true;
        match_[f] = &stored_[twin.section].fields()[twin.index];
        break;
      }
    }
  }

  const Item& edited_;
  const std::vector<zq_model_item::Section>& stored_;
  const std::vector<std::optional<std::size_t>>& own_section_;
  // Each edited field's rank among the edited fields of its id in its
  // section.
  std::vector<std::size_t> rank_;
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
  // The stored section of each edited field's section (validate() refuses
  // sections sharing an id).
  std::vector<std::optional<std::size_t>> own_section(edited.fields.size());
  for (std::size_t f = 0; f < edited.fields.size(); ++f) {
    const auto section = std::ranges::find(edited.sections, edited.fields[f].section_id,
                                           &item_section::ItemSection::id);
    if (section != edited.sections.end()) {
      own_section[f] = section_match[static_cast<std::size_t>(section - edited.sections.begin())];
    }
  }
  const FieldPairing pairing(edited, stored_sections, own_section);

  std::vector<zq_model_item::Section> sections;
  sections.reserve(edited.sections.size());
  for (std::size_t e = 0; e < edited.sections.size(); ++e) {
    const item_section::ItemSection& edited_section = edited.sections[e];
    const std::optional<std::size_t> match = section_match[e];
    zq_model_item::Section section =
        match ? stored_sections[*match]
              : zq_model_item::Section::new_(edited_section.id.view(), edited_section.title.view());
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
