/*
 * Converts items between JSON and the model types. Each of the two readers pairs an enum of keys
 * with a function that gives the JSON name of each key; the record spec built from them drives
 * read_record, which hands each value to a switch that fills the matching member. The first error
 * ends the reading and is returned in place of the record. The helpers turn the value-returning
 * readers into ones that store into a member, and write_item produces the same keys that read_item
 * knows.
 */
#include "ffi/zq-sdk-core/model/item.h"

#include "foundation/json/read.h"

namespace zq_sdk_core::model::item {
namespace {

using zq_json::Presence;
using zq_json::Reader;
using zq_json::Status;

// A new key needs a name in item_field, a case in read_item and a line in write_item; if it goes
// last, last_value has to return it.
enum class ItemKey : std::uint8_t {
  kId,
  kTitle,
  kCategory,
  kVaultId,
  kFields,
  kSections,
  kTags,
  kWebsites,
  kVersion,
};
// Has to name the final enumerator, so it changes when a key is appended.
constexpr ItemKey last_value(ItemKey) { return ItemKey::kVersion; }
constexpr zq_json::Field item_field(ItemKey key) {
  switch (key) {
    case ItemKey::kId:
      return {"id"};
    case ItemKey::kTitle:
      return {"title"};
    case ItemKey::kCategory:
      return {"category"};
    case ItemKey::kVaultId:
      return {"vaultId"};
    case ItemKey::kFields:
      return {"fields"};
    case ItemKey::kSections:
      return {"sections"};
    case ItemKey::kTags:
      return {"tags"};
    case ItemKey::kWebsites:
      return {"websites"};
    case ItemKey::kVersion:
      return {"version"};
  }
  // Reached only by a value outside the enum, as each enumerator returns above. Leaving out a
  // default case lets the compiler warn about a key without a name.
  return {};
}
constexpr auto kItemSpec = zq_json::record_spec<item_field>("struct Item");

// The input of a creation: it has no id and no version key, unlike ItemKey.
enum class CreateKey : std::uint8_t {
  kCategory,
  kVaultId,
  kTitle,
  kFields,
  kSections,
  kTags,
  kWebsites,
};
constexpr CreateKey last_value(CreateKey) { return CreateKey::kWebsites; }
constexpr zq_json::Field create_field(CreateKey key) {
  switch (key) {
    case CreateKey::kCategory:
      return {"category"};
    case CreateKey::kVaultId:
      return {"vaultId"};
    case CreateKey::kTitle:
      return {"title"};
    case CreateKey::kFields:
      // The four lists are the keys marked as defaulted. Category, vault id and title are not, and
      // neither is any key of a full item.
      return {"fields", Presence::kDefaulted};
    case CreateKey::kSections:
      return {"sections", Presence::kDefaulted};
    case CreateKey::kTags:
      return {"tags", Presence::kDefaulted};
    case CreateKey::kWebsites:
      return {"websites", Presence::kDefaulted};
  }
  return {};
}
constexpr auto kCreateSpec = zq_json::record_spec<create_field>("struct ItemCreateParams");

template <typename Kind>
Status ReadUuidInto(Reader& reader, zq_uuid::Uuid<Kind>& out) {
  // Only a failed string read is reported here; the form of the id is not tested in this function.
  auto text = zq_json::read_string(reader);
  if (!text) return std::unexpected(std::move(text.error()));
  out = zq_uuid::Uuid<Kind>(std::move(*text));
  return {};
}

Status ReadCategoryInto(Reader& reader, item_category::ItemCategory& out) {
  auto category = item_category::read_item_category(reader);
  if (!category) return std::unexpected(std::move(category.error()));
  out = *category;
  return {};
}

// A list whose null reads as empty.
template <typename T, typename ReadOne>
Status ReadListInto(Reader& reader, std::vector<T>& out, ReadOne read_one) {
  auto list =
      zq_json::read_optional(reader, [&](Reader& r) { return zq_json::read_vector(r, read_one); });
  if (!list) return std::unexpected(std::move(list.error()));
  // Reached only after a successful read, so an error leaves `out` as it was. Null and [] both end
  // as an empty vector, and the difference is lost.
  out = std::move(*list).value_or(std::vector<T>{});
  return {};
}

// A list whose null reads as none.
template <typename T, typename ReadOne>
Status ReadOptionalListInto(Reader& reader, std::optional<std::vector<T>>& out, ReadOne read_one) {
  // Keeps the difference that ReadListInto drops: null gives no vector, while [] gives an empty
  // one.
  return zq_json::read_optional_into(reader, out,
                                     [&](Reader& r) { return zq_json::read_vector(r, read_one); });
}

// An empty list is written as [], not left out. `write_one` must write exactly one JSON value for
// each element, or the array no longer matches the list.
template <typename T, typename WriteOne>
void WriteList(zq_json::Writer& writer, const std::vector<T>& list, WriteOne write_one) {
  writer.begin_array();
  for (const auto& element : list) write_one(writer, element);
  writer.end_array();
}

// Gives a tag the shape of `write_one`, so that WriteList can take it like the writers of fields,
// sections and websites.
void WriteTag(zq_json::Writer& writer, const zq_opaque_types::OpaqueString& tag) {
  writer.string(tag.view());
}

}  // namespace

std::expected<Item, zq_json::Error> read_item(Reader& reader) {
  Item item;
  // The lambda fills `item` by reference while the record is read. A failure can leave it half
  // filled, but it is then dropped and only the error goes out.
  auto done = zq_json::read_record(reader, kItemSpec, [&](ItemKey field, Reader& r) -> Status {
    switch (field) {
      case ItemKey::kId:
        return ReadUuidInto(r, item.id);
      case ItemKey::kTitle:
        return zq_json::read_string_into(r, item.title);
      case ItemKey::kCategory:
        return ReadCategoryInto(r, item.category);
      case ItemKey::kVaultId:
        return ReadUuidInto(r, item.vault_id);
      case ItemKey::kFields:
        // Before `::` the name item_field means the namespace; the function of that name above is
        // ignored there.
        return ReadListInto(r, item.fields, item_field::read_item_field);
      case ItemKey::kSections:
        return ReadListInto(r, item.sections, item_section::read_item_section);
      case ItemKey::kTags:
        return ReadListInto(r, item.tags, zq_json::read_secret_string);
      case ItemKey::kWebsites:
        return ReadListInto(r, item.websites, item_website::read_website);
      case ItemKey::kVersion: {
        // Read into a local first, so that the member is set only from a number that was read as
        // 32 bits without error.
        auto version = zq_json::read_u32(r);
        if (!version) return std::unexpected(std::move(version.error()));
        item.version = *version;
        return {};
      }
    }
    // Needed for a key value outside the enum, as each case above returns.
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return item;
}

// Works like read_item, but keeps the lists optional, so that the caller can tell a list that was
// not given from one given as empty.
std::expected<ItemCreateParams, zq_json::Error> read_item_create_params(Reader& reader) {
  ItemCreateParams params;
  auto done = zq_json::read_record(reader, kCreateSpec, [&](CreateKey field, Reader& r) -> Status {
    switch (field) {
      case CreateKey::kCategory:
        return ReadCategoryInto(r, params.category);
      case CreateKey::kVaultId:
        return ReadUuidInto(r, params.vault_id);
      case CreateKey::kTitle:
        return zq_json::read_string_into(r, params.title);
      case CreateKey::kFields:
        return ReadOptionalListInto(r, params.fields, item_field::read_item_field);
      case CreateKey::kSections:
        return ReadOptionalListInto(r, params.sections, item_section::read_item_section);
      case CreateKey::kTags:
        return ReadOptionalListInto(r, params.tags, zq_json::read_secret_string);
      case CreateKey::kWebsites:
        return ReadOptionalListInto(r, params.websites, item_website::read_website);
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return params;
}

// Writes all nine keys in the order of ItemKey, whatever the members hold: empty lists appear as
// [] and a version of 0 is written too. Each key must be followed by exactly one value before the
// next key.
void write_item(zq_json::Writer& writer, const Item& item) {
  writer.begin_object();
  writer.key("id");
  writer.string(item.id.text());
  writer.key("title");
  writer.string(item.title.view());
  writer.key("category");
  item_category::write_item_category(writer, item.category);
  writer.key("vaultId");
  writer.string(item.vault_id.text());
  writer.key("fields");
  WriteList(writer, item.fields, item_field::write_item_field);
  writer.key("sections");
  WriteList(writer, item.sections, item_section::write_item_section);
  writer.key("tags");
  WriteList(writer, item.tags, WriteTag);
  writer.key("websites");
  WriteList(writer, item.websites, item_website::write_website);
  writer.key("version");
  // The 32-bit version widens to 64 bits without loss.
  writer.u64(item.version);
  writer.end_object();
}

}  // namespace zq_sdk_core::model::item
