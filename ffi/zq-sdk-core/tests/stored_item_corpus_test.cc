// Property tests over a corpus of stored items written by hand from the
// stored format (tests/data/stored_items.json): every category, every field
// kind, attributes, form data, keys no reader knows at every level and
// entries that do not read. An item read and written back unchanged, as an
// update without changes or a deletion does, is the item read; an update
// that changes one value the public item shows changes that value only.

#include "ffi/zq-sdk-core/tests/stored_item_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_merge.h"
#include "ffi/zq-sdk-core/item_validation.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "model/zq-model-item/item.h"
#include "zq-item-format/apply_item_updates.h"

namespace zq_sdk_core::model::item {
namespace {

using item_field::ItemField;
using item_field::ItemFieldType;

using testing::corpus;
using testing::CorpusItem;
using testing::kCorpusNow;
using testing::kCorpusVault;
using testing::member_object;
using testing::text_of;
using testing::written;

// An update of `stored` with `edited`, as ItemsPut runs it.
zq_model_item::Item updated(const Item& edited, const zq_model_item::Item& stored) {
  // The merge takes the public item and the stored one, so that what the public item cannot show
  // can be carried over. A refused merge is recorded as a failure, and the stored item is returned
  // unchanged so that the caller can go on.
  auto merged = merge_into_stored(edited, stored);
  EXPECT_TRUE(merged.has_value());
  zq_model_item::Item result = stored;
  if (merged) zq_item_format::apply_item_updates(std::move(*merged), result, kCorpusNow);
  return result;
}

// The paths ("overview/URLs/0/u") at which two JSON values differ; arrays of
// different lengths and keys only one side has differ as a whole.
void differences(const zq_json::Value& a, const zq_json::Value& b, const std::string& path,
                 std::vector<std::string>& out) {
  // Members are matched by key, so a different order of keys is no difference here; the tests that
  // care about order compare texts instead. For example, {"a":1,"b":2} against {"b":3,"c":4} gives
  // "/a", "/b" and "/c".
  if (a.is_object() && b.is_object()) {
    for (const auto& member : *a.as_object()) {
      const zq_json::Value* other = b.as_object()->find(member.key);
      if (other == nullptr) {
        out.push_back(path + "/" + std::string(member.key));
      } else {
        differences(member.value, *other, path + "/" + std::string(member.key), out);
      }
    }
    // The first loop has already compared the shared keys, so only keys missing from the first
    // object are added here.
    for (const auto& member : *b.as_object()) {
      if (!a.as_object()->contains(member.key)) out.push_back(path + "/" + std::string(member.key));
    }
    return;
  }
  // Elements are paired by index, which has no meaning once the lengths differ. In that case the
  // comparison below reports the path of the array itself, not of its elements.
  if (a.is_array() && b.is_array() && a.as_array()->size() == b.as_array()->size()) {
    for (std::size_t i = 0; i < a.as_array()->size(); ++i) {
      differences((*a.as_array())[i], (*b.as_array())[i], path + "/" + std::to_string(i), out);
    }
    return;
  }
  // Also reached when the two values have different types, such as an object against a string.
  if (!(a == b)) out.push_back(path);
}

// The path starts empty, so every reported path of two objects begins with a slash and a top-level
// key.
std::vector<std::string> differences(const zq_json::Object& a, const zq_json::Object& b) {
  std::vector<std::string> out;
  differences(zq_json::Value(a), zq_json::Value(b), "", out);
  return out;
}

// Matches whole path segments: "/details/fields/1" covers "/details/fields/1/value" but not
// "/details/fields/10/value". A prefix must come without a trailing slash, or paths beneath it
// would not match.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix &&
         (text.size() == prefix.size() || text[prefix.size()] == '/');
}

// The public item without the one-time codes, which depend on the time.
Item without_codes(Item item) {
  // Two conversions of one item can fall into different time steps, and comparing the codes would
  // then fail now and then.
  for (ItemField& field : item.fields) field.details.reset();
  return item;
}

// ---- Where a public value is stored, in the corpus document

const zq_json::Array& array_at(const zq_json::Object& object, std::string_view key) {
  // A missing key or a value of another type reads as an empty array. The static object gives the
  // returned reference something that outlives the call.
  static const zq_json::Array kEmpty;
  const zq_json::Value* value = object.find(key);
  return value != nullptr && value->is_array() ? *value->as_array() : kEmpty;
}

// A wiping text of the model, as a plain one for the messages of the tests.
std::string text_of(const zq_opaque_types::OpaqueString& text) { return std::string(text.view()); }

std::string string_or_empty(const zq_json::Object& object, std::string_view key) {
  const zq_json::Value* value = object.find(key);
  return value != nullptr && value->is_string() ? std::string(*value->as_string()) : std::string();
}

// The index in "details"/"sections" of the section with this id.
std::optional<std::size_t> section_index(const zq_json::Object& document, std::string_view id) {
  const auto& sections = array_at(member_object(document, "details"), "sections");
  // Indices count entries that do not read as well, so that they agree with the paths built by
  // differences.
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const zq_json::Object* section = sections[i].as_object();
    if (section != nullptr && string_or_empty(*section, "name") == id) return i;
  }
  return std::nullopt;
}

// Where the field's value, and its title, are stored.
std::string field_path(const zq_json::Object& document, const ItemField& field,
                       std::string_view leaf) {
  // The field must have a section, and that section must be in the document; value() throws
  // otherwise.
  const std::size_t s = section_index(document, field.section_id->view()).value();
  const auto& section = *array_at(member_object(document, "details"), "sections")[s].as_object();
  const auto& fields = array_at(section, "fields");
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const zq_json::Object* stored = fields[f].as_object();
    // Only the section of the field is searched, by its stored id "n". A field "f" at position 2
    // of the first section gives "/details/sections/0/fields/2/v" for the leaf "v".
    if (stored != nullptr && string_or_empty(*stored, "n") == field.id) {
      return "/details/sections/" + std::to_string(s) + "/fields/" + std::to_string(f) + "/" +
             std::string(leaf);
    }
  }
  // The returned "?" begins no path that differences reports, so a caller that goes on cannot
  // match it by accident.
  ADD_FAILURE() << "no stored field " << field.id.view();
  return "?";
}

// Login fields sit outside the sections and are found by designation, so the public id "username"
// or "password" is looked up there and not under the stored "id".
std::string login_field_path(const zq_json::Object& document, std::string_view designation) {
  const auto& fields = array_at(member_object(document, "details"), "fields");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const zq_json::Object* field = fields[i].as_object();
    if (field != nullptr && string_or_empty(*field, "designation") == designation) {
      return "/details/fields/" + std::to_string(i) + "/value";
    }
  }
  ADD_FAILURE() << "no login field " << designation;
  return "?";
}

// One change of a public item: what it does, where the value is stored (it
// must change there) and where else the update may change something.
struct Change {
  std::string name;
  std::function<void(Item&)> apply;
  std::string path;
  std::vector<std::string> may_also_change;
};

// Replacing the main password also moves the old one into the history and can alter the overview
// members kept about it. These may change but need not.
const std::vector<std::string> kPasswordFollowers = {"/details/passwordHistory", "/overview/ps",
                                                     "/overview/pbe", "/overview/pgrng"};

// Each change is applied to its own copy of the shown item. The lambdas capture indices by value
// because they run after the loops here have ended.
std::vector<Change> changes_of(const CorpusItem& item, const Item& shown) {
  std::vector<Change> changes;
  changes.push_back({"title", [](Item& i) { i.title += " (edited)"; }, "/overview/title", {}});
  changes.push_back({"tags", [](Item& i) { i.tags.push_back("added-tag"); }, "/overview/tags", {}});
  for (std::size_t n = 0; n < shown.fields.size(); ++n) {
    const ItemField& field = shown.fields[n];
    // A one-time-password field gets a complete new secret, since a suffix such as "-changed"
    // would not leave a usable one. The other types accept the suffix.
    auto set_value = [n](Item& i) {
      ItemField& f = i.fields[n];
      f.value = zq_opaque_types::OpaqueString(f.field_type == ItemFieldType::Totp
                                                  ? std::string("GEZDGNBVGY3TQOJQ")
                                                  : std::string(f.value.view()) + "-changed");
    };
    // The place of a value depends on the field: inside a section it is "v" of that entry, for a
    // Login without a section it is the login field, and otherwise it is the single
    // "/details/password".
    if (field.section_id) {
      changes.push_back(
          {"value of " + text_of(field.id), set_value, field_path(item.document, field, "v"), {}});
      changes.push_back({"title of " + text_of(field.id),
                         [n](Item& i) { i.fields[n].title += "*"; },
                         field_path(item.document, field, "t"),
                         {}});
    } else if (shown.category == item_category::ItemCategory::Login) {
      changes.push_back({"value of " + text_of(field.id), set_value,
                         login_field_path(item.document, field.id.view()),
                         field.id == "password" ? kPasswordFollowers : std::vector<std::string>{}});
    } else {
      changes.push_back(
          {"value of " + text_of(field.id), set_value, "/details/password", kPasswordFollowers});
    }
  }
  for (std::size_t n = 0; n < shown.sections.size(); ++n) {
    // The index is looked up in the document because stored sections that do not read take up a
    // position there but are not shown.
    const std::size_t s = section_index(item.document, shown.sections[n].id.view()).value();
    changes.push_back({"title of section " + text_of(shown.sections[n].id),
                       [n](Item& i) { i.sections[n].title += " (renamed)"; },
                       "/details/sections/" + std::to_string(s) + "/title",
                       {}});
  }
  if (!shown.websites.empty()) {
    const auto& urls = array_at(member_object(item.document, "overview"), "URLs");
    // Without an entry in the array, the change is expected to show at the array as a whole.
    std::string first_url = "/overview/URLs";
    for (std::size_t i = 0; i < urls.size(); ++i) {
      // The first object is taken as the entry behind the first public website; entries of another
      // type before it are skipped but keep their index.
      if (urls[i].is_object()) {
        first_url += "/" + std::to_string(i);
        break;
      }
    }
    // A changed address makes a new website: the entry is replaced whole.
    // Websites read from the legacy single URL leave it once changed.
    changes.push_back({"website address",
                       [](Item& i) { i.websites[0].url += "/changed"; },
                       first_url,
                       {"/overview/url"}});
    // A new label keeps the entry and changes only its "l", so the expected path is narrower than
    // for the address. With an empty array the entry is new, and the whole array is the path.
    changes.push_back({"website label",
                       [](Item& i) { i.websites[0].label += " label"; },
                       urls.empty() ? first_url : first_url + "/l",
                       {"/overview/url"}});
  }
  return changes;
}

// Guards the other tests of the corpus: they prove little about a category or a kind of field that
// no item contains.
TEST(StoredItemCorpus, CoversEveryCategoryAndFieldKind) {
  std::set<std::string> categories;
  std::set<zq_model_item::SectionFieldValue::Kind> kinds;
  for (const CorpusItem& item : corpus()) {
    categories.insert(item.stored.metadata.category.as_template_uuid().text());
    for (const auto& section : item.stored.details.sections()) {
      for (const auto& field : section.fields()) kinds.insert(field.kind());
    }
  }
  for (const char* code :
       {"001", "002", "003", "004", "005", "006", "100", "101", "102", "103", "104", "105",
        "106", "107", "108", "109", "110", "111", "112", "113", "114", "115", "910", "116"}) {
    EXPECT_TRUE(categories.contains(code)) << code;
  }
  // An exact count, so a new kind in the corpus needs this number raised, and a lost one is
  // noticed.
  EXPECT_EQ(kinds.size(), 20u);
}

TEST(StoredItemCorpus, UnchangedItemsAreWrittenBackExactlyAsRead) {
  for (const CorpusItem& item : corpus()) {
    // Names the corpus item in each failure inside the loop, which would otherwise show only the
    // line.
    SCOPED_TRACE(item.name);
    // Deleting sends the item as read (only its state changes).
    EXPECT_EQ(text_of(written(item.stored)), text_of(item.document));

    // "editable": an update through the public item is possible.
    const Item shown = from_internal(item.stored, kCorpusVault);
    // Both halves are needed: the stored item must hold nothing the public model leaves out, and
    // the public item must pass the checks for submitted items. The corpus states the expected
    // answer for each item.
    EXPECT_EQ(!item_has_unsupported_fields(item.stored) && validate(shown).has_value(),
              item.editable);
    if (!item.editable) continue;
    const zq_model_item::Item result = updated(shown, item.stored);
    // Compared as text, so a reordered key or a number written in another way fails even where the
    // values are equal.
    EXPECT_EQ(text_of(written(result)), text_of(item.document));
    // Sending the same password back must not count as a change of password, which would add an
    // entry to the history.
    EXPECT_EQ(result.details.password_history().size(),
              item.stored.details.password_history().size());
    EXPECT_EQ(without_codes(from_internal(result, kCorpusVault)), without_codes(shown));
  }
}

TEST(StoredItemCorpus, OneChangedValueChangesOnlyThatValue) {
  // Counts the changes tried, so that the test cannot pass because the loops found nothing to do.
  std::size_t checked = 0;
  for (const CorpusItem& item : corpus()) {
    if (!item.editable) continue;
    const Item shown = from_internal(item.stored, kCorpusVault);
    for (const Change& change : changes_of(item, shown)) {
      SCOPED_TRACE(item.name + ": " + change.name);
      Item edited = shown;
      change.apply(edited);
      // The edit must itself be valid; otherwise a later mismatch would say nothing about the
      // merge.
      ASSERT_TRUE(validate(edited).has_value());
      const zq_model_item::Item result = updated(edited, item.stored);
      const std::vector<std::string> changed = differences(item.document, written(result));
      // Two things are checked for each change: no path outside the allowed ones differs, and at
      // least one path at the expected place does. The second catches an update that silently
      // drops the edit.
      bool value_changed = false;
      for (const std::string& path : changed) {
        bool allowed = starts_with(path, change.path);
        // Set before the followers are considered, so a change in the password history alone does
        // not count as the new value being stored.
        value_changed = value_changed || allowed;
        for (const std::string& also : change.may_also_change) {
          allowed = allowed || starts_with(path, also);
        }
        EXPECT_TRUE(allowed) << path;
      }
      EXPECT_TRUE(value_changed) << "nothing changed at " << change.path;
      // What the host reads back is what it sent.
      EXPECT_EQ(without_codes(from_internal(result, kCorpusVault)), without_codes(edited));
      ++checked;
    }
  }
  EXPECT_GT(checked, 100u);
}

TEST(StoredItemCorpus, RemovedFieldsGoAndTheOthersStayAsRead) {
  for (const CorpusItem& item : corpus()) {
    if (!item.editable) continue;
    const Item shown = from_internal(item.stored, kCorpusVault);
    for (std::size_t n = 0; n < shown.fields.size(); ++n) {
      // Only fields inside sections are removed; the login fields and the main password live
      // elsewhere and have no entry in a section.
      if (!shown.fields[n].section_id) continue;
      SCOPED_TRACE(item.name + ": without " + text_of(shown.fields[n].id));
      Item edited = shown;
      edited.fields.erase(edited.fields.begin() + static_cast<std::ptrdiff_t>(n));
      const zq_json::Object before = item.document;
      const zq_json::Object after = written(updated(edited, item.stored));
      // Looked up in the document before the update, as the field is no longer in the one after
      // it. The empty leaf leaves a path such as "/details/sections/0/fields/2/".
      const std::string removed_path = field_path(before, shown.fields[n], "");
      // Only that section's fields change: the same elements less the one
      // removed (entries that do not read keep their indices).
      const std::string fields_path = removed_path.substr(0, removed_path.find("/fields/") + 7);
      for (const std::string& path : differences(before, after)) {
        EXPECT_TRUE(starts_with(path, fields_path)) << path;
      }
      const std::size_t s = section_index(before, shown.fields[n].section_id->view()).value();
      auto fields_of = [s](const zq_json::Object& document) {
        const auto& sections = array_at(member_object(document, "details"), "sections");
        // Texts are collected with their number of occurrences: two equal entries must both
        // survive, while the order of the entries is not checked here.
        std::multiset<std::string> texts;
        for (const auto& field : array_at(*sections[s].as_object(), "fields")) {
          texts.insert(zq_json::to_string(field));
        }
        return texts;
      };
      // The expected result is the old content less one entry, so entries that do not read must
      // still be present, with unchanged text.
      std::multiset<std::string> expected = fields_of(before);
      const auto& section = *array_at(member_object(before, "details"), "sections")[s].as_object();
      for (const auto& field : array_at(section, "fields")) {
        const zq_json::Object* object = field.as_object();
        if (object != nullptr && string_or_empty(*object, "n") == shown.fields[n].id) {
          // Erasing through the iterator takes out one copy only; erasing by text would remove
          // every equal entry. The loop stops at the first entry with the id, the same one
          // field_path finds.
          expected.erase(expected.find(zq_json::to_string(field)));
          break;
        }
      }
      EXPECT_EQ(fields_of(after), expected);
    }
  }
}

TEST(StoredItemCorpus, AddedOneTimePasswordFieldReadsBackAsOne) {
  for (const CorpusItem& item : corpus()) {
    if (!item.editable) continue;
    SCOPED_TRACE(item.name);
    Item edited = from_internal(item.stored, kCorpusVault);
    // An added field needs a section to belong to, so items without one get it here.
    if (edited.sections.empty()) edited.sections.push_back({"added", "Added"});
    // The id begins with a lower-case "totp_", which does not count as the stored prefix. The
    // field is therefore stored, and shown again, as "TOTP_totp_a".
    edited.fields.push_back(ItemField{"totp_a", "code", edited.sections[0].id, ItemFieldType::Totp,
                                      "JBSWY3DPEHPK3PXP", std::nullopt});
    const zq_json::Object document = written(updated(edited, item.stored));
    // Covers both cases: a new entry in an existing section, and a "sections" array that is new or
    // longer.
    for (const std::string& path : differences(item.document, document)) {
      EXPECT_TRUE(starts_with(path, "/details/sections")) << path;
    }
    // The written details are read anew, so the field below comes from the JSON and not from the
    // item in memory. The rest of the item stays as stored, since only the sections may differ.
    zq_model_item::Item read_back = item.stored;
    read_back.details =
        zq_model_item::ItemDetails::from_raw_parts(member_object(document, "details"));
    const Item shown = from_internal(read_back, kCorpusVault);
    const auto added = std::ranges::find_if(
        shown.fields, [](const ItemField& field) { return field.id == "TOTP_totp_a"; });
    // Stops here if the field is missing, because the iterator is dereferenced next.
    ASSERT_NE(added, shown.fields.end());
    EXPECT_EQ(added->field_type, ItemFieldType::Totp);
    EXPECT_EQ(added->section_id, edited.sections[0].id);
    // Present details show that the secret was understood; a field that read back as plain
    // concealed text would have none.
    ASSERT_TRUE(added->details.has_value());
  }
}

TEST(StoredItemCorpus, KeptNumbersKeepTheirTextThroughUnchangedWrites) {
  // Numbers a double cannot hold as written, in keys no reader knows, at
  // every level of a login.
  const std::string numbers = R"({"big":123456789012345678901234567890,"neg0":-0,"exp":1E+2})";
  // The same object is placed in a website entry and at the top of the overview, and below in a
  // login field, a history entry, a section, a section field and the details.
  const std::string overview = R"({"title":"Numbers","URLs":[{"u":"https://a.example","x":)" +
                               numbers + R"(}],"ps":50,"extra":)" + numbers + "}";
  const std::string details =
      R"({"fields":[{"value":"me","id":"user","type":"T","designation":"username","x":)" + numbers +
      R"(},{"value":"pw","id":"pass","type":"P","designation":"password"}],)" +
      R"("passwordHistory":[{"value":"old","time":1600000000,"x":)" + numbers + "}]," +
      R"("sections":[{"name":"s","title":"S","x":)" + numbers +
      R"(,"fields":[{"t":"note","n":"note","k":"string","v":"text","x":)" + numbers + "}]}]," +
      R"("extra":)" + numbers + "}";
  // The object is copied out in the same statement, as the parsed value it belongs to is gone
  // afterwards.
  const zq_json::Object overview_object = *zq_json::parse(overview)->as_object();
  const zq_json::Object details_object = *zq_json::parse(details)->as_object();
  zq_json::Object document;
  document.set("overview", overview_object);
  document.set("details", details_object);
  // Makes sure that parsing kept all thirty digits. Without this, a loss on reading would be in
  // both texts compared below and go unnoticed.
  ASSERT_NE(text_of(document).find("123456789012345678901234567890"), std::string::npos);

  const zq_uuid::Uuid<zq_uuid::Item> id("itemnumbersaaaaaaaaaaaaaaa");
  const zq_model_item::Item stored{
      .metadata = {.uuid = id,
                   .category = zq_q4_schema::categories::Category::from("001"),
                   .created_at = 1700000000,
                   .updated_at = 1700000100,
                   .version = 1},
      .overview = zq_model_item::ItemOverview::from_raw_parts(id, overview_object),
      .details = zq_model_item::ItemDetails::from_raw_parts(details_object),
  };
  // Deleting sends the item as read; an unchanged update writes it as read.
  EXPECT_EQ(text_of(written(stored)), text_of(document));
  // The longer way: through the public item, which cannot show these keys, and back by merging
  // with the stored item.
  EXPECT_EQ(text_of(written(updated(from_internal(stored, kCorpusVault), stored))),
            text_of(document));
}

}  // namespace
}  // namespace zq_sdk_core::model::item
