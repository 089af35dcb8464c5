#include "ffi/zq-sdk-core/item_validation.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ffi/zq-sdk-core/category_conversion.h"
#include "ffi/zq-sdk-core/field_conversion.h"
#include "ffi/zq-sdk-core/field_sections.h"
#include "foundation/json/enum_values.h"
#include "foundation/json/value.h"
#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/item_helpers.h"

namespace zq_sdk_core::model::item {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;
using zq_sdk_errors::ValidationErrors;

// Whether `accept` holds for every character of `text`; a byte that starts
// no well-formed character fails.
template <typename Accept>
bool all_characters(std::string_view text, Accept accept) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    if (c < 0 || !accept(c)) return false;
  }
  return true;
}

bool is_white_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_numeric(UChar32 c) {
  const std::int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_numeric(c);
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ids of a field and of a section, as views.
std::string_view field_id(const ItemField& field) { return field.id.view(); }
std::string_view section_id(const item_section::ItemSection& section) { return section.id.view(); }

// What an update's item held as stored, as its public item showed it:
// values found here pass the checks that another client's values may fail
// (see validate_update). Empty for a new item. Each question is answered
// from a table built once, so checking every field or tag takes n log n;
// the tables compare texts and never hash them (tags are an item's
// secrets, and a hash of a short one would tell it).
class StoredValues {
 public:
  StoredValues() = default;
  explicit StoredValues(const Item& shown) : category_(shown.category) {
    for (const zq_opaque_types::OpaqueString& tag : shown.tags) ++tag_count_[tag.view()];
    for (const ItemField& field : shown.fields) {
      FieldsOfId& of_id = fields_of_id_[field.id.view()];
      ++of_id.count;
      of_id.types |= type_bit(field.field_type);
    }
    for (const item_section::ItemSection& section : shown.sections)
      section_ids_.insert(section.id.view());
  }

  bool category_is(ItemCategory category) const { return category_ == category; }
  bool has_tag(std::string_view tag) const { return tag_count(tag) != 0; }
  bool has_field_id(std::string_view id) const { return field_id_count(id) != 0; }
  bool has_field(std::string_view id, ItemFieldType type) const {
    const auto of_id = fields_of_id_.find(id);
    return of_id != fields_of_id_.end() && (of_id->second.types & type_bit(type)) != 0;
  }
  bool has_section_id(std::string_view id) const { return section_ids_.contains(id); }
  // How many tags, as stored, equal `tag` (tags are shown as stored).
  std::size_t tag_count(std::string_view tag) const { return count_of(tag_count_, tag); }
  std::size_t field_id_count(std::string_view id) const {
    const auto of_id = fields_of_id_.find(id);
    return of_id == fields_of_id_.end() ? 0 : of_id->second.count;
  }

 private:
  // The shown fields of one id: how many, and the set of their types.
  struct FieldsOfId {
    std::size_t count = 0;
    std::uint32_t types = 0;
  };
  static_assert(zq_json::kValueCount<ItemFieldType> <= 32,
                "the types of the fields of an id are a set of 32 bits");

  static std::uint32_t type_bit(ItemFieldType type) {
    return std::uint32_t{1} << static_cast<std::uint32_t>(type);
  }
  static std::size_t count_of(const std::map<std::string_view, std::size_t>& counts,
                              std::string_view key) {
    const auto count = counts.find(key);
    return count == counts.end() ? 0 : count->second;
  }

  std::optional<ItemCategory> category_;
  std::map<std::string_view, std::size_t> tag_count_;
  std::map<std::string_view, FieldsOfId> fields_of_id_;
  std::set<std::string_view> section_ids_;
};

// Whether some key occurs in `range` more often than once and more often
// than `stored_count(key)` says the stored item had it. Keys are compared,
// not hashed: tags are an item's secrets.
template <typename Range, typename Key, typename StoredCount>
bool has_new_duplicates(const Range& range, Key key, StoredCount stored_count) {
  std::map<std::string_view, std::size_t> count;
  for (const auto& element : range) ++count[key(element)];
  return std::ranges::any_of(count, [&](const auto& entry) {
    return entry.second > 1 && entry.second > stored_count(entry.first);
  });
}

// Whether some key occurs in `range` more often than once.
template <typename Range, typename Key>
bool has_duplicates(const Range& range, Key key) {
  return has_new_duplicates(range, key, [](std::string_view) { return std::size_t{0}; });
}

void check_tags(const std::vector<zq_opaque_types::OpaqueString>& tags, const StoredValues& stored,
                ValidationErrors& errors) {
  // A tag the item holds as stored passes as it is: another client stored it.
  std::vector<std::string_view> added;
  for (const zq_opaque_types::OpaqueString& tag : tags) {
    if (!stored.has_tag(tag.view())) added.push_back(tag.view());
  }
  if (std::ranges::any_of(added, [](std::string_view tag) { return tag.empty(); })) {
    errors.add_error("tags list contains one or more empty tags(s)");
  }
  if (std::ranges::any_of(
          added, [](std::string_view tag) { return all_characters(tag, is_white_space); })) {
    errors.add_error("tags list contains one or more tags that are entirely spaces or tabs(s)");
  }
  if (!std::ranges::all_of(added, [](std::string_view tag) { return is_ascii(tag); })) {
    errors.add_error("tags list contains non-ascii characters");
  }
  // Two tags that differ only where a backslash is stored as "/" are one
  // tag twice once stored.
  zq_model_item::Tags stored_tags;
  stored_tags.reserve(tags.size());
  for (const zq_opaque_types::OpaqueString& tag : tags) {
    stored_tags.push_back(zq_model_item::tag_as_stored(tag.view()));
  }
  if (has_new_duplicates(
          stored_tags, [](const zq_opaque_types::OpaqueString& tag) { return tag.view(); },
          [&](std::string_view tag) { return stored.tag_count(tag); })) {
    errors.add_error("tags list contains duplicate tags(s)");
  }
}

// Refuses an id that breaks the rule of ids the host adds.
void add_id_rule_error(ValidationErrors& errors, zq_sdk_errors::FixedText what,
                       const zq_opaque_types::OpaqueString& id) {
  errors.add_error(
      what, " id '", id,
      "' must contain only alphanumeric characters or -, _, . and the whitespace character");
}

bool has_unsupported_section_field(const zq_model_item::ItemDetails& details) {
  return std::ranges::any_of(details.sections(), [](const zq_model_item::Section& section) {
    return std::ranges::any_of(section.fields(), [](const zq_model_item::SectionField& field) {
      return !item_field::public_field_type(field.kind());
    });
  });
}

bool has_unsupported_login_field(const zq_model_item::ItemDetails& details) {
  return std::ranges::any_of(details.login_fields(), [](const zq_model_item::LoginField& field) {
    return item_field::from_login_field(field).field_type == ItemFieldType::Unsupported;
  });
}

// Each field whose stored id another field of the item also has once
// stored: a one-time-password field is stored under "TOTP_" and its id.
void check_stored_ids(const std::vector<ItemField>& fields, ValidationErrors& errors) {
  std::vector<zq_opaque_types::OpaqueString> stored_ids;
  stored_ids.reserve(fields.size());
  for (const ItemField& field : fields) stored_ids.push_back(item_field::stored_field_id(field));
  // Compared, never hashed: ids are an item's text.
  std::map<std::string_view, std::size_t> count;
  for (const zq_opaque_types::OpaqueString& id : stored_ids) ++count[id.view()];
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (stored_ids[i] != fields[i].id && count[stored_ids[i].view()] > 1) {
      errors.add_error("field id '", fields[i].id, "' is stored as '", stored_ids[i],
                       "', which another field of the item has");
    }
  }
}

// The kind a section field holding `field` has once stored and read again:
// the reader tells some kinds apart by the field's id.
zq_model_item::SectionFieldValue::Kind kind_read_back(const ItemField& field) {
  return zq_model_item::SectionField::new_(item_field::stored_field_id(field).view(), "",
                                           item_field::stored_value(field))
      .kind();
}

}  // namespace

bool is_valid_field_and_section_uuid(std::string_view text) {
  return all_characters(text, [](UChar32 c) {
    return is_alphanumeric(c) || is_white_space(c) || c == '-' || c == '.' || c == '_';
  });
}

namespace {

std::expected<void, ValidationErrors> validate_with(const Item& item, const StoredValues& stored) {
  ValidationErrors errors;
  if (item.vault_id.text().empty()) errors.add_error("The vault ID was not specified");
  if (item.category == ItemCategory::Unsupported &&
      !stored.category_is(ItemCategory::Unsupported)) {
    errors.add_error("An unsupported item category was specified");
  }
  const zq_q4_schema::categories::Category category =
      item_category::stored_category_from(item.category);
  if (!item.websites.empty() && !zq_model_item::shows_websites(category.kind())) {
    errors.add_error(
        "Only items with a Login or Password category can contain websites for autofilling");
  }
  check_tags(item.tags, stored, errors);

  auto unsupported =
      std::ranges::find(item.fields, ItemFieldType::Unsupported, &ItemField::field_type);
  if (unsupported != item.fields.end()) {
    errors.add_error("field '", unsupported->title, "' had an unsupported field type");
  }
  if (has_duplicates(item.sections, section_id)) {
    errors.add_error("not every assigned section id was unique within the item");
  }
  if (has_new_duplicates(item.fields, field_id,
                         [&](std::string_view id) { return stored.field_id_count(id); })) {
    errors.add_error("not every assigned field id was unique within the item");
  }
  for (const ItemField& field : item.fields) {
    if (!is_valid_field_and_section_uuid(field.id.view()) &&
        !stored.has_field_id(field.id.view())) {
      add_id_rule_error(errors, "field", field.id);
    }
  }
  for (const item_section::ItemSection& section : item.sections) {
    if (!is_valid_field_and_section_uuid(section.id.view()) &&
        !stored.has_section_id(section.id.view())) {
      add_id_rule_error(errors, "section", section.id);
    }
  }
  const std::vector<std::optional<std::size_t>> section_of_field = section_of_each_field(item);
  for (std::size_t f = 0; f < item.fields.size(); ++f) {
    const ItemField& field = item.fields[f];
    if (field.section_id && !section_of_field[f]) {
      errors.add_error("field ", field.title, " was linked to section id '", *field.section_id,
                       "', but no section with this id exists");
    }
  }
  for (const ItemField& field : item.fields) {
    if (!field.section_id && zq_model_item::place_of(field.id.view(), category.kind()) ==
                                 zq_model_item::ValuePlace::None) {
      errors.add_error("custom field with id '", field.id, "' must be part of a section");
    }
  }
  check_stored_ids(item.fields, errors);
  return zq_sdk_errors::to_result(std::move(errors));
}

std::expected<void, ValidationErrors> validate_reads_back_with(const Item& item,
                                                               const StoredValues& stored) {
  ValidationErrors errors;
  for (const ItemField& field : item.fields) {
    if (!field.section_id) continue;
    const auto kind = item_field::stored_value(field).kind();
    if (kind == zq_model_item::SectionFieldValue::Kind::Unknown) continue;
    // A stored field that keeps its id and type keeps its stored kind
    // (merge_into_stored), which reads back as it was read.
    if (stored.has_field(field.id.view(), field.field_type)) continue;
    if (kind_read_back(field) == kind) continue;
    const zq_opaque_types::OpaqueString stored_id = item_field::stored_field_id(field);
    errors.add_error("field id '", stored_id, "' cannot hold a ", field.field_type,
                     " value: a field stored under this id reads back as another type");
  }
  return zq_sdk_errors::to_result(std::move(errors));
}

}  // namespace

std::expected<void, ValidationErrors> validate(const Item& item) {
  return validate_with(item, StoredValues());
}

std::expected<void, ValidationErrors> validate_update(const Item& edited, const Item& shown) {
  return validate_with(edited, StoredValues(shown));
}

std::expected<void, ValidationErrors> validate_reads_back(const Item& item) {
  return validate_reads_back_with(item, StoredValues());
}

std::expected<void, ValidationErrors> validate_update_reads_back(const Item& edited,
                                                                 const Item& shown) {
  return validate_reads_back_with(edited, StoredValues(shown));
}

bool item_has_unsupported_fields(const zq_model_item::Item& stored) {
  const zq_model_item::ItemDetails& details = stored.details;
  return has_unsupported_section_field(details) || details.passkey().has_value() ||
         details.document_attributes().has_value() || details.html_form().has_value() ||
         !details.notes_plain().value_or("").empty() || !details.unrecognized_sections().empty() ||
         zq_model_item::has_file_reference(stored) || has_unsupported_login_field(details);
}

}  // namespace zq_sdk_core::model::item
