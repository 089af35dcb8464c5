// Generated items through the steps of ItemsCreate and ItemsPut, run in
// process against a stand-in store that keeps each item as its stored JSON
// text: for every write that is accepted, reading the item back gives
// exactly the item the write answered, that item can be put back unchanged
// and is then stored byte for byte, and a secret reference that found a
// field still finds it unless the edit removed or renamed that field, or
// gave another field a name that the reference also matches.
// The cases are seeded: ZQ_PROPERTY_SEED repeats a run, ZQ_PROPERTY_CASES
// sets the number of generated items.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_validation.h"
#include "ffi/zq-sdk-core/item_writes.h"
#include "ffi/zq-sdk-core/tests/stored_item_corpus.h"
#include "foundation/json/enum_values.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-encoding/utf8/lower_case.h"
#include "zq-item-format/apply_item_updates.h"
#include "zq-secret-reference/candidates.h"

namespace zq_sdk_core::model::item::write_property {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;
using item_website::AutofillBehavior;
using item_website::Website;

constexpr std::int64_t kWriteTime = 1800000000;
const zq_uuid::Uuid<zq_uuid::Vault> kPropertyVault("vaultpropertyaaaaaaaaaaaaa");

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Every public category with a stored kind: all but Unsupported.
std::vector<ItemCategory> named_categories() {
  std::vector<ItemCategory> named;
  for (const ItemCategory category : zq_json::kEveryValue<ItemCategory>) {
    if (category != ItemCategory::Unsupported) named.push_back(category);
  }
  return named;
}

std::string describe(const Item& item) {
  std::string text;
  zq_json::Writer writer(text);
  write_item(writer, item);
  return text;
}

// ---- The stand-in store: what the service would keep and hand back.

// The stored item as the item layer reads it back: its two objects written
// as text and read again.
zq_model_item::Item read_back(const zq_model_item::Item& sent) {
  const zq_json::Object document = testing::written(sent);
  auto reread = [&](std::string_view key) {
    auto value = zq_json::parse(
        zq_json::to_string(document.find(key) ? *document.find(key) : zq_json::Value()));
    EXPECT_TRUE(value.has_value() && value->is_object());
    return value && value->is_object() ? *value->as_object() : zq_json::Object();
  };
  return zq_model_item::Item{
      .metadata = sent.metadata,
      .overview =
          zq_model_item::ItemOverview::from_raw_parts(sent.metadata.uuid, reread("overview")),
      .details = zq_model_item::ItemDetails::from_raw_parts(reread("details")),
  };
}

// ItemsCreate up to the store: the item as created, or why it was refused.
std::expected<zq_model_item::Item, std::string> create(const Item& item) {
  if (auto valid = validate(item); !valid) return std::unexpected(valid.error().to_string());
  auto stored = items::item_to_create(item);
  if (!stored) return std::unexpected(stored.error().to_string());
  stored->metadata.created_at = kWriteTime;
  stored->metadata.updated_at = kWriteTime;
  stored->metadata.version = 1;
  return std::move(*stored);
}

// ItemsPut up to the store, over the item as stored: the updated item, or
// why the edit was refused.
std::expected<zq_model_item::Item, std::string> put(const Item& edited,
                                                    const zq_model_item::Item& stored) {
  if (auto valid = validate(edited); !valid) return std::unexpected(valid.error().to_string());
  auto merged = items::item_to_update(edited, stored, from_internal(stored, kPropertyVault));
  if (!merged) return std::unexpected(merged.error().to_string());
  zq_model_item::Item updated = stored;
  zq_item_format::apply_item_updates(std::move(*merged), updated, kWriteTime);
  updated.metadata.version += 1;
  return updated;
}

// A one-time code depends on the second it is made in: only whether there
// is one, and the reason when there is none, are compared.
Item without_codes(Item item) {
  for (ItemField& field : item.fields) {
    if (!field.details) continue;
    auto& otp = std::get<item_field::OtpFieldDetails>(*field.details);
    if (otp.code) otp.code = zq_opaque_types::OpaqueString("<code>");
  }
  return item;
}

// ---- Secret references

struct Reference {
  std::optional<std::string> section;
  std::string field;
};

using ResolveKind = zq_secret_reference::Error::Kind;

// The value a reference finds in the stored item, or why it finds none
// (FieldNotFound also for a field whose value does not read).
std::expected<std::string, ResolveKind> resolve_outcome(const Reference& reference,
                                                        const zq_model_item::Item& item) {
  auto candidates = zq_secret_reference::candidate_fields(reference.section, item);
  if (!candidates) return std::unexpected(candidates.error().kind());
  auto field = zq_secret_reference::find_field(std::move(*candidates), reference.field);
  if (!field) return std::unexpected(field.error().kind());
  auto value = field->get_value();
  if (!value) return std::unexpected(ResolveKind::FieldNotFound);
  return std::string(value->view());
}

// The value a reference finds in the stored item, or nothing when it finds
// no field or more than one.
std::optional<std::string> resolve(const Reference& reference, const zq_model_item::Item& item) {
  auto value = resolve_outcome(reference, item);
  return value ? std::optional(std::move(*value)) : std::nullopt;
}

// Whether the edited item itself makes `reference` name more than one
// section or field, as a reference matches them: by id (as stored) or
// title, without regard to case. A field the edit adds or renames can take
// a name another field already answers to (an id differing only in case, a
// title equal to another field's id); the reference then rightly finds
// more than one.
bool made_ambiguous_by(const Item& edited, const Reference& reference) {
  auto names = [](std::string_view name, std::string_view wanted) {
    return zq_utf8::lower_case(name) == wanted;
  };
  std::optional<zq_opaque_types::OpaqueString> section_id;
  if (reference.section) {
    const std::string wanted(zq_utf8::lower_case(*reference.section).view());
    std::size_t sections = 0;
    for (const item_section::ItemSection& section : edited.sections) {
      if (names(section.id.view(), wanted) || names(section.title.view(), wanted)) {
        ++sections;
        section_id = section.id;
      }
    }
    if (sections != 1) return sections > 1;
  }
  const std::string wanted(zq_utf8::lower_case(reference.field).view());
  std::size_t fields = 0;
  for (const ItemField& field : edited.fields) {
    if (section_id && field.section_id != section_id) continue;
    if (names(item_field::stored_field_id(field).view(), wanted) ||
        names(field.title.view(), wanted))
      ++fields;
  }
  return fields > 1;
}

Reference reference_to(const ItemField& field) {
  std::optional<std::string> section;
  if (field.section_id) section = std::string(field.section_id->view());
  return {std::move(section), std::string(field.id.view())};
}

const ItemField* field_at(const Item& item, const Reference& reference) {
  for (const ItemField& field : item.fields) {
    if (field.id == reference.field && field.section_id == reference.section) return &field;
  }
  return nullptr;
}

// ---- The invariant

struct Outcome {
  std::size_t accepted = 0;
  std::size_t refused = 0;
  std::vector<std::string> refusals;

  void refuse(std::string message) {
    ++refused;
    refusals.push_back(std::move(message));
  }
  bool refused_with(std::string_view text) const {
    return std::ranges::any_of(refusals, [&](const std::string& message) {
      return message.find(text) != std::string::npos;
    });
  }
};

// Checks what an accepted write stored and answered; returns what the host
// reads back.
Item check_accepted_write(const zq_model_item::Item& written_item) {
  const Item answer = from_internal(written_item, kPropertyVault);
  const zq_model_item::Item stored = read_back(written_item);
  const Item got = from_internal(stored, kPropertyVault);
  EXPECT_EQ(without_codes(got), without_codes(answer))
      << "answer " << describe(answer) << "\nget    " << describe(got);
  // It stays editable: put back unchanged, it is accepted and stored byte
  // for byte.
  auto unchanged = put(got, stored);
  EXPECT_TRUE(unchanged.has_value()) << (unchanged ? "" : unchanged.error()) << "\n"
                                     << describe(got);
  if (unchanged) {
    EXPECT_EQ(testing::text_of(testing::written(*unchanged)),
              testing::text_of(testing::written(stored)));
    EXPECT_EQ(unchanged->details.password_history().size(),
              stored.details.password_history().size());
  }
  return got;
}

// The stored item after one edit, when it was accepted; the references of
// the fields found before that the edit kept still find them.
std::optional<zq_model_item::Item> edit_and_check(const zq_model_item::Item& stored,
                                                  const Item& got, const Item& edited,
                                                  Outcome& outcome) {
  auto updated = put(edited, stored);
  if (!updated) {
    outcome.refuse(std::move(updated.error()));
    return std::nullopt;
  }
  ++outcome.accepted;
  const Item after = check_accepted_write(*updated);
  const zq_model_item::Item stored_after = read_back(*updated);
  for (const ItemField& before : got.fields) {
    const Reference reference = reference_to(before);
    if (!resolve(reference, stored)) continue;
    const ItemField* kept = field_at(edited, reference);
    // Removed, or renamed (also by becoming a one-time-password field,
    // which is stored under the "TOTP_" prefix).
    if (kept == nullptr || item_field::stored_field_id(*kept) != kept->id) continue;
    const ItemField* shown = field_at(after, reference);
    EXPECT_NE(shown, nullptr) << reference.field;
    if (shown == nullptr) continue;
    const auto found = resolve_outcome(reference, stored_after);
    if (!found && made_ambiguous_by(edited, reference)) {
      EXPECT_TRUE(found.error() == ResolveKind::MultipleFieldsMatched ||
                  found.error() == ResolveKind::MultipleSectionsMatched)
          << "reference to " << reference.field << " in " << describe(after);
      continue;
    }
    EXPECT_EQ(found, std::string(shown->value.view()))
        << "reference to " << reference.field << " in " << describe(after);
  }
  return std::move(*updated);
}

// ---- Generated items and edits

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

  template <typename T>
  const T& pick(const std::vector<T>& options) {
    return options[below(options.size())];
  }

  std::string fresh(std::string_view prefix) {
    return std::string(prefix) + std::to_string(++counter_);
  }

  // Every category in turn, now and then an unsupported one.
  ItemCategory category() {
    if (chance(2)) return ItemCategory::Unsupported;
    static const std::vector<ItemCategory> named = named_categories();
    return named[next_category_++ % named.size()];
  }

  // Ids that meet the prefixes the reader gives a meaning ("TOTP",
  // "ccnum") and collide with each other once stored.
  std::string field_id() {
    static const std::vector<std::string> ids = {
        "x",    "TOTP_x", "TOTP",     "TOTP_note", "ccnum", "ccnumber", "Ccnumber",
        "note", "otp",    "TOTP_otp", "totp_a",    "TOT",   "a b",      "z-1"};
    return chance(70) ? fresh("f") : pick(ids);
  }

  ItemFieldType field_type() {
    static const std::vector<ItemFieldType> types = {
        ItemFieldType::Text,  ItemFieldType::Concealed, ItemFieldType::CreditCardType,
        ItemFieldType::Phone, ItemFieldType::Url,       ItemFieldType::Totp};
    return chance(2) ? ItemFieldType::Unsupported : pick(types);
  }

  zq_opaque_types::OpaqueString value(ItemFieldType type) {
    static const std::vector<std::string> seeds = {
        "JBSWY3DPEHPK3PXP", "otpauth://totp/a?secret=GEZDGNBVGY3TQOJQ&digits=8", "not base32!", ""};
    static const std::vector<std::string> texts = {
        "", "v", "p@ss w0rd", "\xc3\xbcn\xc3\xaf", "line\nbreak", "4111 1111 1111 1111"};
    return zq_opaque_types::OpaqueString(
        type == ItemFieldType::Totp ? pick(seeds) : pick(texts) + (chance(50) ? fresh("-") : ""));
  }

  zq_opaque_types::OpaqueString title() {
    static const std::vector<std::string> titles = {"", "Title", "x", "note"};
    return zq_opaque_types::OpaqueString(chance(30) ? pick(titles) : fresh("T"));
  }

  ItemField section_field(const zq_opaque_types::OpaqueString& section) {
    const ItemFieldType type = field_type();
    return ItemField{zq_opaque_types::OpaqueString(field_id()),
                     title(),
                     section,
                     type,
                     value(type),
                     std::nullopt};
  }

  ItemField password_field() {
    return ItemField{"password",
                     "password",
                     std::nullopt,
                     ItemFieldType::Concealed,
                     zq_opaque_types::OpaqueString(
                         pick(std::vector<std::string>{"", "hunter2", "n3w-Pass!"}) + fresh("#")),
                     std::nullopt};
  }

  Website website() {
    static const std::vector<std::string> addresses = {"https://a.example", "https://a.example",
                                                       "https://b.example/login", "ftp://c"};
    static const std::vector<std::string> labels = {"", "l1", "l2"};
    static const std::vector<AutofillBehavior> modes = {AutofillBehavior::AnywhereOnWebsite,
                                                        AutofillBehavior::ExactDomain,
                                                        AutofillBehavior::Never};
    return Website{zq_opaque_types::OpaqueString(pick(addresses)),
                   zq_opaque_types::OpaqueString(pick(labels)), pick(modes)};
  }

  Item item() {
    Item item;
    item.id = zq_uuid::Uuid<zq_uuid::Item>(fresh("item"));
    item.title = title();
    item.category = category();
    item.vault_id = kPropertyVault;
    const std::size_t sections = below(4);
    for (std::size_t s = 0; s < sections; ++s) {
      item.sections.push_back(
          {zq_opaque_types::OpaqueString(
               chance(20) ? pick(std::vector<std::string>{"s1", "TOTP", ""}) : fresh("s")),
           title()});
    }
    if (!item.sections.empty()) {
      const std::size_t fields = below(7);
      for (std::size_t f = 0; f < fields; ++f) {
        item.fields.push_back(section_field(pick(item.sections).id));
      }
    }
    const bool login = item.category == ItemCategory::Login;
    if ((login || item.category == ItemCategory::Password) && chance(80)) {
      item.fields.insert(
          item.fields.begin() + static_cast<std::ptrdiff_t>(below(item.fields.size() + 1)),
          password_field());
    }
    if (login && chance(70)) {
      item.fields.insert(item.fields.begin(),
                         ItemField{"username", "username", std::nullopt, ItemFieldType::Text,
                                   value(ItemFieldType::Text), std::nullopt});
    }
    if (login || item.category == ItemCategory::Password || chance(3)) {
      const std::size_t websites = below(4);
      for (std::size_t w = 0; w < websites; ++w) item.websites.push_back(website());
    }
    if (chance(40)) item.tags = {"work"};
    if (chance(20)) item.tags.push_back(zq_opaque_types::OpaqueString(fresh("tag")));
    return item;
  }

  // One edit of what the host read.
  Item edit(Item item) {
    const auto section_fields = [&] {
      std::vector<std::size_t> at;
      for (std::size_t i = 0; i < item.fields.size(); ++i) {
        if (item.fields[i].section_id) at.push_back(i);
      }
      return at;
    }();
    switch (below(14)) {
      case 0:
        item.title = title();
        break;
      case 1:
      case 2:
        if (!item.fields.empty()) {
          ItemField& field = item.fields[below(item.fields.size())];
          field.value = value(field.field_type);
        }
        break;
      case 3:
        if (!section_fields.empty()) {
          item.fields[pick(section_fields)].title = zq_opaque_types::OpaqueString(fresh("T"));
        }
        break;
      case 4:
        if (!section_fields.empty()) {
          ItemField& field = item.fields[pick(section_fields)];
          field.field_type = field_type();
          field.value = value(field.field_type);
          field.details.reset();
        }
        break;
      case 5:
        if (!item.fields.empty()) {
          item.fields.erase(item.fields.begin() +
                            static_cast<std::ptrdiff_t>(below(item.fields.size())));
        }
        break;
      case 6:
        if (!item.sections.empty()) {
          ItemField field = section_field(pick(item.sections).id);
          if (chance(50)) field.title = zq_opaque_types::OpaqueString(fresh("T"));
          item.fields.push_back(std::move(field));
        }
        break;
      case 7: {
        item.sections.push_back(
            {zq_opaque_types::OpaqueString(fresh("s")), zq_opaque_types::OpaqueString(fresh("S"))});
        item.fields.push_back(section_field(item.sections.back().id));
        break;
      }
      case 8:
        if (!item.sections.empty()) {
          const zq_opaque_types::OpaqueString gone = item.sections[below(item.sections.size())].id;
          std::erase_if(item.sections, [&](const auto& s) { return s.id == gone; });
          std::erase_if(item.fields, [&](const ItemField& f) { return f.section_id == gone; });
        }
        break;
      case 9:
        if (!item.websites.empty() && chance(50)) {
          item.websites.erase(item.websites.begin() +
                              static_cast<std::ptrdiff_t>(below(item.websites.size())));
        } else if (item.category == ItemCategory::Login ||
                   item.category == ItemCategory::Password) {
          item.websites.insert(
              item.websites.begin() + static_cast<std::ptrdiff_t>(below(item.websites.size() + 1)),
              website());
        }
        break;
      case 10:
        if (!item.websites.empty()) {
          Website& website = item.websites[below(item.websites.size())];
          if (chance(50)) {
            website.label = zq_opaque_types::OpaqueString(fresh("l"));
          } else {
            website.autofill_behavior = this->website().autofill_behavior;
          }
          if (chance(30)) std::ranges::reverse(item.websites);
        }
        break;
      case 11: {
        auto password = std::ranges::find_if(
            item.fields, [](const ItemField& field) { return field.id == "password"; });
        if (password != item.fields.end()) {
          item.fields.erase(password);
        } else if (item.category == ItemCategory::Login ||
                   item.category == ItemCategory::Password) {
          item.fields.push_back(password_field());
        }
        break;
      }
      case 12:
        if (!section_fields.empty()) {
          item.fields[pick(section_fields)].id = zq_opaque_types::OpaqueString(field_id());
        }
        break;
      case 13:
        // A one-time-password field whose stored id another field has.
        if (!item.sections.empty()) {
          const std::string id = fresh("c");
          const zq_opaque_types::OpaqueString section = pick(item.sections).id;
          item.fields.push_back(ItemField{
              zq_opaque_types::OpaqueString(id), zq_opaque_types::OpaqueString(fresh("T")), section,
              ItemFieldType::Totp, value(ItemFieldType::Totp), std::nullopt});
          item.fields.push_back(ItemField{zq_opaque_types::OpaqueString("TOTP_" + id),
                                          zq_opaque_types::OpaqueString(fresh("T")), section,
                                          ItemFieldType::Text, "v", std::nullopt});
        }
        break;
    }
    return item;
  }

 private:
  std::mt19937_64 random_;
  std::uint64_t counter_ = 0;
  std::size_t next_category_ = 0;
};

// `count` generated edits, each of what the one before stored.
void edit_in_turn(zq_model_item::Item stored, Item got, int count, Generator& generate,
                  Outcome& edits) {
  for (int e = 0; e < count; ++e) {
    const Item edited = generate.edit(got);
    SCOPED_TRACE("edit " + std::to_string(e) + ": " + describe(edited));
    auto updated = edit_and_check(stored, got, edited, edits);
    if (!updated) continue;
    stored = read_back(*updated);
    got = from_internal(stored, kPropertyVault);
  }
}

TEST(ItemWriteProperty, GeneratedItemsReadBackAsWrittenAndStayEditable) {
  const std::uint64_t seed = env_number("ZQ_PROPERTY_SEED", 20240611);
  const std::uint64_t cases = env_number("ZQ_PROPERTY_CASES", 50);
  Generator generate(seed);
  Outcome creates;
  Outcome edits;
  std::set<ItemCategory> categories;
  for (std::uint64_t n = 0; n < cases; ++n) {
    const Item item = generate.item();
    SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(n) + ": " +
                 describe(item));
    auto created = create(item);
    if (!created) {
      creates.refuse(std::move(created.error()));
      continue;
    }
    ++creates.accepted;
    categories.insert(item.category);
    edit_in_turn(read_back(*created), check_accepted_write(*created), 4, generate, edits);
    if (::testing::Test::HasFailure()) break;
  }
  // The generator reaches what it is for: accepted items of every category,
  // accepted edits, and the refusals of ids that read back as another kind
  // or collide once stored.
  EXPECT_EQ(categories.size(), named_categories().size());
  EXPECT_GT(creates.accepted, cases / 3);
  EXPECT_GT(edits.accepted, creates.accepted);
  for (const char* refusal :
       {"reads back as another type", "which another field of the item has"}) {
    EXPECT_TRUE(creates.refused_with(refusal) || edits.refused_with(refusal)) << refusal;
  }
}

TEST(ItemWriteProperty, StoredItemCorpusSurvivesGeneratedEdits) {
  const std::uint64_t seed = env_number("ZQ_PROPERTY_SEED", 20240611);
  Generator generate(seed);
  Outcome edits;
  for (const testing::CorpusItem& corpus_item : testing::corpus()) {
    if (!corpus_item.editable) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + corpus_item.name);
    edit_in_turn(corpus_item.stored, check_accepted_write(corpus_item.stored), 4, generate, edits);
  }
  EXPECT_GT(edits.accepted, edits.refused);
}

}  // namespace
}  // namespace zq_sdk_core::model::item::write_property
