/*
 * Checks that editing an item through its public form and merging the edit back changes just what
 * the edit touched in the stored JSON. A typical test builds a stored item from raw overview and
 * details text, turns it into the public item, edits and validates that, merges it into the stored
 * item and compares the two written objects as text. The extra keys in the stored entries, such as
 * "id" or "first", serve as markers: where they end up shows which stored entry a field or website
 * was matched to. Edits that must be refused skip the shared helper and compare the whole error
 * message. The last group covers the create and update entry points, which also check how a
 * written item reads back.
 */
#include "ffi/zq-sdk-core/item_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ffi/zq-sdk-core/item_conversion.h"
#include "ffi/zq-sdk-core/item_validation.h"
#include "ffi/zq-sdk-core/item_writes.h"
#include "ffi/zq-sdk-core/tests/model_test_util.h"
#include "foundation/json/read.h"
#include "foundation/json/writer.h"
#include "zq-item-format/apply_item_updates.h"
#include "zq-item-format/item.h"
#include "zq-secret-reference/candidates.h"

namespace zq_sdk_core::model::item {
namespace {

using item_category::ItemCategory;
using item_field::ItemField;
using item_field::ItemFieldType;
using item_website::AutofillBehavior;
using item_website::Website;
using Kind = zq_q4_schema::categories::Category::Kind;

// The clock handed to apply_item_updates. A password replaced by an edit shows up in the expected
// history with this number as its "time", so changing it here means changing those literals too.
constexpr std::int64_t kNow = 1800000000;
const zq_uuid::Uuid<zq_uuid::Vault> kMergeVault("vaultaaaaaaaaaaaaaaaaaaaaa");

// Parses the text and writes it again with the same writer that produces the results. Line breaks
// and indentation in the raw literals therefore do not count, while values and extra keys still
// do.
std::string compact(std::string_view text) {
  return zq_json::to_string(zq_json::Value(testing::ObjectOf(text)));
}

// Builds a stored item straight from JSON text, without validation, so a test can hold entries
// that the public form would not produce: unreadable history, twin ids, unknown keys.
zq_model_item::Item stored_item(Kind category, std::string_view overview,
                                std::string_view details) {
  // The refusal messages quote this id, so the expected texts further down must change with it.
  // The same id goes into the metadata and the overview.
  const zq_uuid::Uuid<zq_uuid::Item> id("itemaaaaaaaaaaaaaaaaaaaaaa");
  return zq_model_item::Item{
      .metadata = {.uuid = id,
                   .category = zq_q4_schema::categories::Category(category),
                   .created_at = 1700000000,
                   .updated_at = 1700000100,
                   .version = 2},
      .overview = zq_model_item::ItemOverview::from_raw_parts(id, testing::ObjectOf(overview)),
      .details = zq_model_item::ItemDetails::from_raw_parts(testing::ObjectOf(details)),
  };
}

// Both members hold text as the JSON writer gives it, with no layout, so an expected literal has
// to go through compact() before it is compared.
struct Written {
  std::string overview;
  std::string details;
};

// The stored objects after the edit, as an update writes them. The edit
// passes validate(), or with `as_stored` validate_update(), which lets what
// the item holds as stored pass (fields sharing an id, for instance).
Written update(const zq_model_item::Item& stored, const std::function<void(Item&)>& edit,
               bool as_stored = false) {
  // The unedited copy is kept because validate_update() compares the edit with what was shown
  // before it.
  const Item shown = from_internal(stored, kMergeVault);
  Item edited = shown;
  edit(edited);
  // This expectation does not stop the run, so a failed validation is reported and the merge
  // result is still compared, which gives more to go on.
  EXPECT_TRUE((as_stored ? validate_update(edited, shown) : validate(edited)).has_value());
  auto merged = merge_into_stored(edited, stored);
  EXPECT_TRUE(merged.has_value());
  // A failed merge holds no item to move from below. Empty texts are returned instead, and the
  // caller's comparison then fails as well.
  if (!merged) return {};
  // The merge result is applied onto a copy of the stored item, so `stored` stays as it was and
  // one test can run several edits from the same start.
  zq_model_item::Item result = stored;
  zq_item_format::apply_item_updates(std::move(*merged), result, kNow);
  // The pair holds the overview first and the details second. Swapping them would make each test
  // compare the wrong object.
  auto objects = zq_item_format::item::serialize_item(result);
  return {zq_json::to_string(zq_json::Value(objects.first)),
          zq_json::to_string(zq_json::Value(objects.second))};
}

// Returns the first field with the id, so tests with fields that share an id use indexes instead.
// The pointer goes into item.fields and is no longer valid once a field is added or erased.
ItemField* field_named(Item& item, std::string_view id) {
  for (ItemField& field : item.fields) {
    if (field.id == id) return &field;
  }
  // The failure is recorded but the caller still dereferences the result, so it gets a field that
  // outlives the call. That field is shared by later misses and keeps what was written to it.
  ADD_FAILURE() << "no field " << id;
  static ItemField none;
  return &none;
}

TEST(ItemMerge, LoginFieldsKeepTheirFormDataAndComeAndGoWithTheEdit) {
  const auto stored = stored_item(Kind::Login, R"({"title":"L","ps":40})", R"({"fields":[
      {"value":"me@example.com","id":"email","name":"login[email]","type":"E","designation":"username"},
      {"value":"on","id":"remember","name":"remember","type":"C","designation":"remember"}]})");
  // remember is designated other than username or password: such items are
  // not editable through the public item; the merge still keeps the field.
  ASSERT_TRUE(item_has_unsupported_fields(stored));

  const Written written = update(stored, [](Item& item) {
    item.fields.erase(item.fields.begin());  // the username goes
    // A field with id "password" and no section becomes a login field with the password
    // designation. The expected text shows the "name" and "type" the merge fills in for it.
    item.fields.push_back(ItemField{"password", "password", std::nullopt, ItemFieldType::Concealed,
                                    "n3w-Pass!", std::nullopt});
  });
  // The kept entry retains its form data ("name", "type") and its place, and the new password
  // follows it. No "passwordHistory" key appears, because no earlier password was replaced.
  EXPECT_EQ(written.details, compact(R"({"fields":[
      {"value":"on","id":"remember","name":"remember","type":"C","designation":"remember"},
      {"value":"n3w-Pass!","id":"password","name":"password","type":"P","designation":"password"}]})"));
  // A first password brings its strength values and no history entry.
  EXPECT_NE(written.overview.find(R"("pbe":0.0,"pgrng":false)"), std::string::npos)
      << written.overview;
}

TEST(ItemMerge, PasswordsThePublicItemDoesNotShowStayAndGoNowhere) {
  // A Login item's own details password and a Password item's login field
  // are not shown; edits of what is shown leave them, and the history, alone.
  const auto login = stored_item(Kind::Login, R"({"title":"L","ps":70})", R"({
      "password":"hidden","fields":[{"value":"u","designation":"username"}]})");
  // The edit reaches the login field and nothing else: the value goes from u to v, "hidden" stays
  // in the details, and no history entry is made for it.
  EXPECT_EQ(update(login, [](Item& item) { field_named(item, "username")->value = "v"; }).details,
            compact(R"({"password":"hidden","fields":[{"value":"v","designation":"username"}]})"));

  const auto password_item = stored_item(Kind::Password, R"({"title":"P","ps":70})", R"({
      "fields":[{"value":"in field","id":"p","name":"p","type":"P","designation":"password"}]})");
  // A title edit must not count as a password change. If the login field's password were taken for
  // the item's own, the edit could move it, add history or recompute "ps".
  const Written written = update(password_item, [](Item& item) { item.title = "Q"; });
  EXPECT_EQ(written.details, compact(R"({
      "fields":[{"value":"in field","id":"p","name":"p","type":"P","designation":"password"}]})"));
  // The stored strength of 70 survives, since no password was changed.
  EXPECT_EQ(written.overview, compact(R"({"title":"Q","ps":70})"));
}

TEST(ItemMerge, ChangedPasswordGoesToTheHistoryWithTheNewStrength) {
  // The time of y is the text "4" rather than a number, which makes that entry the unreadable one.
  // The "by" key on x shows whether a readable entry is carried over whole.
  const auto stored = stored_item(Kind::Password, R"({"title":"P","ps":12,"pbe":3.5})", R"({
      "password":"old","passwordHistory":[{"value":"x","time":5,"by":"u"},{"value":"y","time":"4"}]})");
  const Written written =
      update(stored, [](Item& item) { field_named(item, "password")->value = "n3w-Pass!"; });
  // Newest first; the entry that does not read keeps its index.
  EXPECT_EQ(written.details, compact(R"({"password":"n3w-Pass!","passwordHistory":[
      {"value":"old","time":1800000000},{"value":"y","time":"4"},{"value":"x","time":5,"by":"u"}]})"));
  // The old strength must be gone, but the new "ps" is not spelled out, as it depends on how the
  // password is rated. The "pbe" of 3.5 gives way to 0.0.
  EXPECT_EQ(written.overview.find(R"("ps":12)"), std::string::npos) << written.overview;
  EXPECT_NE(written.overview.find(R"("pbe":0.0,"pgrng":false)"), std::string::npos)
      << written.overview;
}

TEST(ItemMerge, PasswordItemWithALoginFieldChangesTheShownPassword) {
  // Two stored passwords compete here: the details password "old" and the login field "lf". For a
  // Password item, the one shown under the id "password" is the details one.
  const auto stored = stored_item(Kind::Password, R"({"title":"P","ps":12})", R"({
      "password":"old","fields":[{"value":"lf","designation":"password"}]})");
  const Written written =
      update(stored, [](Item& item) { field_named(item, "password")->value = "n3w-Pass!"; });
  // The history receives "old" and not "lf", which proves that the edit was matched to the details
  // password. The login field is written back as it was.
  EXPECT_EQ(written.details, compact(R"({"password":"n3w-Pass!",
      "fields":[{"value":"lf","designation":"password"}],
      "passwordHistory":[{"value":"old","time":1800000000}]})"));
  EXPECT_EQ(written.overview.find(R"("ps":12)"), std::string::npos) << written.overview;
}

TEST(ItemMerge, PasswordAddedToALoginWithADetailsPasswordReplacesIt) {
  // The details password of a Login item is not shown, so this item appears to have no password
  // and the edit adds one instead of changing one.
  const auto stored = stored_item(Kind::Login, R"({"title":"L","ps":12})", R"({
      "password":"old","fields":[{"value":"u","designation":"username"}]})");
  const Written written = update(stored, [](Item& item) {
    item.fields.push_back(ItemField{"password", "password", std::nullopt, ItemFieldType::Concealed,
                                    "n3w-Pass!", std::nullopt});
  });
  // The "password" key leaves the details and its value goes to the history, so the item ends with
  // one current password, the new login field, and the old one can still be found.
  EXPECT_EQ(written.details, compact(R"({
      "fields":[{"value":"u","designation":"username"},
                {"value":"n3w-Pass!","id":"password","name":"password","type":"P","designation":"password"}],
      "passwordHistory":[{"value":"old","time":1800000000}]})"));
  EXPECT_EQ(written.overview.find(R"("ps":12)"), std::string::npos) << written.overview;
}

TEST(ItemMerge, FieldsKeepKindIdAndAttributesWhileTheirTypeStays) {
  // Section b starts without a "fields" list, so moving a field there also tests that the list is
  // created. The "x" and "a" keys are extras that must travel with their fields.
  const auto stored = stored_item(Kind::Identity, R"({"title":"I"})", R"({"sections":[
      {"name":"a","title":"A","fields":[
        {"t":"sex","n":"sex","k":"gender","v":"f","x":1},
        {"t":"pin","n":"pin","k":"concealed","v":"1","a":{"guarded":"yes"}},
        {"t":"code","n":"code","k":"concealed","v":"JBSWY3DPEHPK3PXP","a":{"generate":"off"}}]},
      {"name":"b","title":"B","attributes":{"hideAddAnotherField":true}}]})");
  const Written written = update(stored, [](Item& item) {
    field_named(item, "sex")->value = "m";                        // stays a gender field
    field_named(item, "pin")->field_type = ItemFieldType::Text;   // becomes a string
    field_named(item, "code")->field_type = ItemFieldType::Totp;  // gets the prefix
    field_named(item, "code")->section_id = "b";                  // and moves
  });
  // The gender field keeps "k":"gender" because its type was not edited, while pin turns from
  // concealed to string and keeps "guarded". The one-time code stays "concealed", and its new type
  // is carried by "n" alone, which goes from code to TOTP_code. It is found under section b
  // afterwards, with its "generate" attribute.
  EXPECT_EQ(written.details, compact(R"({"sections":[
      {"name":"a","title":"A","fields":[
        {"t":"sex","n":"sex","k":"gender","v":"m","x":1},
        {"t":"pin","n":"pin","k":"string","v":"1","a":{"guarded":"yes"}}]},
      {"name":"b","title":"B","attributes":{"hideAddAnotherField":true},"fields":[
        {"t":"code","n":"TOTP_code","k":"concealed","v":"JBSWY3DPEHPK3PXP","a":{"generate":"off"}}]}]})"));
}

TEST(ItemMerge, SectionsAndFieldsTheEditLeavesOutAreRemoved) {
  // The entry with nothing but "n" does not read as a field, so the edit cannot name it. It goes
  // when its section goes.
  const auto stored = stored_item(Kind::SecureNote, R"({"title":"N"})", R"({"sections":[
      {"name":"a","title":"A","fields":[{"t":"x","n":"x","k":"string","v":"1"},{"n":"unreadable"}]},
      {"name":"b","title":"B","fields":[{"t":"y","n":"y","k":"string","v":"2"},{"t":"z","n":"z","k":"URL","v":"u"}]}]})");
  const Written written = update(stored, [](Item& item) {
    item.sections.erase(item.sections.begin());
    // Drops x, whose section was just erased, and y, whose section stays, so no field is left that
    // refers to section a.
    std::erase_if(item.fields, [](const ItemField& f) { return f.id != "z"; });
    item.sections.push_back({"c", "C"});
    // The public title W is written as "t" and the id w as "n". The two differ in case so that a
    // mix-up would show.
    item.fields.push_back(ItemField{"w", "W", "c", ItemFieldType::Phone, "555", std::nullopt});
  });
  // The kept field still has the kind "URL" and its own section, and the new section follows the
  // stored one, holding the new field.
  EXPECT_EQ(written.details, compact(R"({"sections":[
      {"name":"b","title":"B","fields":[{"t":"z","n":"z","k":"URL","v":"u"}]},
      {"name":"c","title":"C","fields":[{"t":"W","n":"w","k":"phone","v":"555"}]}]})"));
}

// Fields that another client stored under one id: each field the edit
// keeps unchanged keeps its own stored entry when another of them goes.
TEST(ItemMerge, FieldsSharingAnIdKeepTheirOwnEntries) {
  // The twins share "n", and the keys "first" and "second" tell in the output whose entry was
  // kept.
  const auto stored = stored_item(Kind::SecureNote, R"({"title":"N"})", R"({"sections":[
      {"name":"s","title":"S","fields":[{"t":"a","n":"x","k":"string","v":"1","first":1},
                                        {"t":"b","n":"x","k":"string","v":"2","second":2}]}]})");
  // Both directions are needed: a match that simply took the first entry with the id would pass
  // when the second field is removed and fail when the first is.
  for (const bool remove_first : {true, false}) {
    SCOPED_TRACE(remove_first);
    const Written written = update(
        stored,
        [&](Item& edited) { edited.fields.erase(edited.fields.begin() + (remove_first ? 0 : 1)); },
        true);
    EXPECT_EQ(written.details,
              compact(remove_first ? R"({"sections":[{"name":"s","title":"S","fields":[
                  {"t":"b","n":"x","k":"string","v":"2","second":2}]}]})"
                                   : R"({"sections":[{"name":"s","title":"S","fields":[
                  {"t":"a","n":"x","k":"string","v":"1","first":1}]}]})"));
  }
}

// Twins in one section, of their own titles: an edit that removes the
// first and changes the second's value (so the second's position shifts)
// keeps the second's own entry; the removed one's entry, with its
// attribute and key, goes with it.
TEST(ItemMerge, AChangedTwinKeepsItsEntryWhenAnotherGoes) {
  const auto stored = stored_item(Kind::SecureNote, R"({"title":"N"})", R"({"sections":[
      {"name":"s","title":"S","fields":[
          {"t":"a","n":"x","k":"string","v":"1","a":{"guarded":"yes"},"first":1},
          {"t":"b","n":"x","k":"string","v":"2","second":2}]}]})");
  const Written written = update(
      stored,
      [](Item& edited) {
        // From here on the changed field stands at index 0, where its twin stood, so matching by
        // position would hand it the wrong entry.
        edited.fields.erase(edited.fields.begin());
        // The value 3 equals neither stored value. With id and type shared as well, the title b is
        // what ties this field to the second entry.
        edited.fields[0].value = "3";
      },
      true);
  // If the entries were mixed up, "guarded" and "first" would appear here, attached to a field
  // that never had them.
  EXPECT_EQ(written.details, compact(R"({"sections":[{"name":"s","title":"S","fields":[
      {"t":"b","n":"x","k":"string","v":"3","second":2}]}]})"));
}

// Twins another client stored, with their own attributes and keys: an
// edit that gives one its twin's value (same title and type) changes that
// field's own entry; no entry moves to another field. A field the edit
// moves to another section takes its entry along.
TEST(ItemMerge, FieldsSharingAnIdNeverTradeTheirEntries) {
  // Title, id and kind are the same in both entries, so value, position and section are all that
  // can tell the twins apart.
  const std::string first =
      R"({"t":"T","n":"x","k":"string","v":"1","a":{"guarded":"yes"},"first":1})";
  const std::string second = R"({"t":"T","n":"x","k":"string","v":"2","second":2})";
  const std::string two_sections = R"({"sections":[{"name":"s","title":"S","fields":[)" + first +
                                   R"(]},{"name":"r","title":"R","fields":[)" + second + "]}]}";
  const std::string one_section =
      R"({"sections":[{"name":"s","title":"S","fields":[)" + first + "," + second + "]}]}";
  // Takes the entry by value and swaps one piece of text, leaving the rest byte for byte. The
  // piece must occur in the entry: otherwise find() gives npos and replace() throws.
  auto with_value = [](std::string entry, std::string_view from, std::string_view to) {
    entry.replace(entry.find(from), from.size(), to);
    return entry;
  };
  // Each case names the stored layout, the edit and the exact details expected. The expected text
  // is built from the same two entries, so a traded attribute or key shows as a difference.
  const struct {
    std::string name;
    std::string details;
    std::function<void(Item&)> edit;
    std::string written;
  } cases[] = {
      {"two sections, the first given the second's value", two_sections,
       [](Item& item) { item.fields[0].value = "2"; },
       R"({"sections":[{"name":"s","title":"S","fields":[)" +
           with_value(first, R"("v":"1")", R"("v":"2")") +
           R"(]},{"name":"r","title":"R","fields":[)" + second + "]}]}"},
      {"two sections, the second given the first's value", two_sections,
       [](Item& item) { item.fields[1].value = "1"; },
       R"({"sections":[{"name":"s","title":"S","fields":[)" + first +
           R"(]},{"name":"r","title":"R","fields":[)" +
           with_value(second, R"("v":"2")", R"("v":"1")") + "]}]}"},
      {"one section, the first given the second's value", one_section,
       [](Item& item) { item.fields[0].value = "2"; },
       R"({"sections":[{"name":"s","title":"S","fields":[)" +
           with_value(first, R"("v":"1")", R"("v":"2")") + "," + second + "]}]}"},
      {"one section, the second given the first's value", one_section,
       [](Item& item) { item.fields[1].value = "1"; },
       R"({"sections":[{"name":"s","title":"S","fields":[)" + first + "," +
           with_value(second, R"("v":"2")", R"("v":"1")") + "]}]}"},
      // The same edit as the first removed and a new twin added after the
      // second: the field shown unchanged keeps its entry.
      {"one section, the first given the second's value, the second a new one", one_section,
       [](Item& item) {
         // Values go from 1, 2 to 2, 3. The first field now equals the second entry and the other
         // field equals none, so the second entry goes with value 2 and the first entry takes 3,
         // in the order of the edit. In the earlier case with 2, 2 the second field is itself
         // unchanged, so each keeps its own.
         item.fields[0].value = "2";
         item.fields[1].value = "3";
       },
       R"({"sections":[{"name":"s","title":"S","fields":[)" + second + "," +
           with_value(first, R"("v":"1")", R"("v":"3")") + "]}]}"},
      {"one section, both given new values", one_section,
       [](Item& item) {
         // Neither 4 nor 3 is a stored value, so nothing matches on content and the position
         // decides: 4 goes to the first entry and 3 to the second.
         item.fields[0].value = "4";
         item.fields[1].value = "3";
       },
       R"({"sections":[{"name":"s","title":"S","fields":[)" +
           with_value(first, R"("v":"1")", R"("v":"4")") + "," +
           with_value(second, R"("v":"2")", R"("v":"3")") + "]}]}"},
      {"the first moved to the second's section", two_sections,
       [](Item& item) {
         // The field is pointed at section r before its old section is erased, so the edited item
         // ends with no reference to s. In r it stands before the other twin, as it does in the
         // field list.
         item.fields[0].section_id = "r";
         item.sections.erase(item.sections.begin());
       },
       R"({"sections":[{"name":"r","title":"R","fields":[)" + first + "," + second + "]}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The item is built anew for each case, since the two layouts differ.
    const auto stored = stored_item(Kind::SecureNote, R"({"title":"N"})", c.details);
    EXPECT_EQ(update(stored, c.edit, true).details, compact(c.written));
  }
}

TEST(ItemMerge, WebsitesMatchByAddressLabelAndModeThenAddress) {
  // The "id" keys are not part of a public website, so they show which stored entry was reused.
  // The last element is a plain string and cannot be read as a website.
  const auto stored = stored_item(Kind::Login, R"({"title":"L","URLs":[
      {"u":"https://a.example","l":"a","m":"default","id":1},
      {"u":"https://b.example","l":"b","m":"host","id":2},
      "unreadable"]})",
                                  "{}");
  const Written written = update(stored, [](Item& item) {
    // b first with a new label, a changed (a new entry), one new
    item.websites = {Website{"https://b.example", "b2", AutofillBehavior::ExactDomain},
                     Website{"https://a2.example", "a", AutofillBehavior::AnywhereOnWebsite},
                     Website{"https://c.example", "c", AutofillBehavior::Never}};
  });
  // b differs in its label but matches by address, so it keeps id 2. The address a2 matches no
  // entry, so it is written without an id. The unreadable element holds index 2, which puts the
  // three websites at indexes 0, 1 and 3.
  EXPECT_EQ(written.overview, compact(R"({"title":"L","URLs":[
      {"u":"https://b.example","l":"b2","m":"host","id":2},
      {"u":"https://a2.example","l":"a","m":"default"},
      "unreadable",
      {"u":"https://c.example","l":"c","m":"never"}]})"));
}

TEST(ItemMerge, WebsitesOfOneAddressKeepTheirOwnKeys) {
  // With one address for both entries, the label and the mode have to tell them apart.
  const auto stored = stored_item(Kind::Login, R"({"title":"L","URLs":[
      {"u":"https://a.example","l":"first","m":"default","id":1},
      {"u":"https://a.example","l":"second","m":"host","id":2}]})",
                                  "{}");
  // In the relabelled case the first website matches its entry on address, label and mode and
  // takes it, which leaves the entry with id 2 for the website that matches by address alone.
  const struct {
    std::string name;
    std::function<void(Item&)> edit;
    std::string overview;
  } cases[] = {
      {"the first removed", [](Item& item) { item.websites.erase(item.websites.begin()); },
       R"({"title":"L","URLs":[{"u":"https://a.example","l":"second","m":"host","id":2}]})"},
      {"the second removed", [](Item& item) { item.websites.pop_back(); },
       R"({"title":"L","URLs":[{"u":"https://a.example","l":"first","m":"default","id":1}]})"},
      {"one inserted first",
       [](Item& item) {
         // The new website has the stored address too. Handing out entries by address in list
         // order would give it id 1, so the two full matches must be served first.
         item.websites.insert(item.websites.begin(),
                              Website{"https://a.example", "new", AutofillBehavior::Never});
       },
       R"({"title":"L","URLs":[{"u":"https://a.example","l":"new","m":"never"},
           {"u":"https://a.example","l":"first","m":"default","id":1},
           {"u":"https://a.example","l":"second","m":"host","id":2}]})"},
      {"swapped", [](Item& item) { std::swap(item.websites[0], item.websites[1]); },
       R"({"title":"L","URLs":[{"u":"https://a.example","l":"second","m":"host","id":2},
           {"u":"https://a.example","l":"first","m":"default","id":1}]})"},
      {"the second relabelled", [](Item& item) { item.websites[1].label = "other"; },
       R"({"title":"L","URLs":[{"u":"https://a.example","l":"first","m":"default","id":1},
           {"u":"https://a.example","l":"other","m":"host","id":2}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(update(stored, c.edit).overview, compact(c.overview)) << c.name;
  }
}

TEST(ItemMerge, LegacyWebsiteStaysUntilTheEditChangesIt) {
  const auto stored =
      stored_item(Kind::Login, R"({"title":"L","url":"https://old.example"})", "{}");
  // An edit that leaves the website alone must not convert "url" into a "URLs" list.
  EXPECT_EQ(update(stored, [](Item& item) { item.title = "M"; }).overview,
            compact(R"({"title":"M","url":"https://old.example"})"));
  // Once the website changes, it is written in list form with an explicit label and mode, and the
  // "url" key goes. Left in place, it would still hold the old address.
  EXPECT_EQ(
      update(stored, [](Item& item) { item.websites[0].url = "https://new.example"; }).overview,
      compact(R"({"title":"L","URLs":[{"u":"https://new.example","l":"","m":"default"}]})"));
  // A new label alone is enough for the conversion, as the "url" key has no room for a label.
  EXPECT_EQ(update(stored, [](Item& item) { item.websites[0].label = "l"; }).overview,
            compact(R"({"title":"L","URLs":[{"u":"https://old.example","l":"l","m":"default"}]})"));
  // Clearing the list removes the key altogether and writes no empty "URLs" list.
  EXPECT_EQ(update(stored, [](Item& item) { item.websites.clear(); }).overview,
            compact(R"({"title":"L"})"));
}

TEST(ItemMerge, LegacyWebsiteStaysOnlyForAPasskeyThatReadsItsRelyingPartyFromIt) {
  // A passkey with its own relying-party id does not need the legacy URL;
  // one of the legacy form does, so there the URL stays: hidden behind the
  // website list, and a removal that would bring it into view is refused.
  const auto stored = stored_item(Kind::Login, R"({"title":"L","url":"https://old.example",
      "passkey":{"credentialId":"AAEC","rpId":"rp.example"}})",
                                  "{}");
  EXPECT_EQ(update(stored, [](Item& item) { item.websites.clear(); }).overview,
            compact(R"({"title":"L","passkey":{"credentialId":"AAEC","rpId":"rp.example"}})"));
  // There is no "rpId" here, so the address in "url" is what tells which site the passkey belongs
  // to. Dropping it would break the passkey.
  const std::string legacy_form = R"("url":"https://rp.example/in","passkeyId":"AAEC")";
  const auto changed = stored_item(Kind::Login, R"({"title":"L",)" + legacy_form + "}", "{}");
  // Without a passkey that reads, the "url" could be dropped like that of the previous test, and
  // the checks below would not be about passkeys.
  ASSERT_TRUE(changed.overview.passkey().has_value());
  // The new address goes into "URLs" and the passkey's "url" stays beside it. The list takes
  // precedence when the item is shown, so the old address does not come back.
  EXPECT_EQ(
      update(changed, [](Item& item) { item.websites[0].url = "https://other.example"; }).overview,
      compact(R"({"title":"L",)" + legacy_form +
              R"(,"URLs":[{"u":"https://other.example","l":"","m":"default"}]})"));

  // In the first item the website shown is the passkey's own address. In the second a list hides
  // it, and clearing that list would bring it into view. Both removals have to fail.
  const std::vector<std::string> refused = {
      R"({"title":"L",)" + legacy_form + "}",
      R"({"title":"L","URLs":[{"u":"https://a.example"}],)" + legacy_form + "}"};
  for (const std::string& overview : refused) {
    SCOPED_TRACE(overview);
    const auto legacy = stored_item(Kind::Login, overview, "{}");
    Item edited = from_internal(legacy, kMergeVault);
    // Makes sure that there is something to remove, as clearing an empty list would be no edit.
    ASSERT_FALSE(edited.websites.empty());
    edited.websites.clear();
    // Calls the merge directly, since update() expects it to succeed.
    auto merged = merge_into_stored(edited, legacy);
    ASSERT_FALSE(merged.has_value());
    EXPECT_EQ(merged.error().to_string(),
              std::string(kInvalidUserInputPrefix) +
                  "encountered the following errors: cannot remove the websites of item "
                  "itemaaaaaaaaaaaaaaaaaaaaaa: the item holds another website that it does not "
                  "show (the address its passkey belongs to), which would take the removed ones' "
                  "place. Change the websites instead of removing them all.");
  }
}

TEST(ItemMerge, WebsitesOfOtherCategoriesAreKept) {
  const auto stored =
      stored_item(Kind::SecureNote, R"({"title":"N","URLs":[{"u":"https://a.example"}]})", "{}");
  EXPECT_EQ(update(stored, [](Item& item) { item.title = "M"; }).overview,
            compact(R"({"title":"M","URLs":[{"u":"https://a.example"}]})"));
}

// A Login item's shown password removed: the item is left with no password
// anywhere a reader finds one (the public item, secret references, the
// strength values), and the removed one is in the history; where another
// password the item does not show would take its place, the edit is refused.
TEST(ItemMerge, RemovedPasswordStaysRemovedOrTheRemovalIsRefused) {
  struct Case {
    std::string name;
    std::string details;
    std::string details_after;  // empty: refused
  };
  // An unshown login field blocks the removal even when its value is empty, while an empty details
  // password does not. A details password equal to the shown one is the same password stored
  // twice, so both copies go and the history gets one entry.
  const std::vector<Case> cases = {
      {"details password other than the shown one",
       R"({"password":"legacy","fields":[{"value":"me","designation":"username"},
           {"value":"current","designation":"password"}]})",
       ""},
      {"second password login field",
       R"({"fields":[{"value":"current","designation":"password"},
           {"value":"second","id":"p2","designation":"password"}]})",
       ""},
      {"second password login field with no value",
       R"({"fields":[{"value":"current","designation":"password"},
           {"value":"","id":"p2","designation":"password"}]})",
       ""},
      {"shown password field empty, details password set",
       R"({"password":"legacy","fields":[{"value":"","designation":"password"}]})", ""},
      {"details password equal to the shown one",
       R"({"password":"current","fields":[{"value":"me","designation":"username"},
           {"value":"current","designation":"password"}]})",
       R"({"fields":[{"value":"me","designation":"username"}],
           "passwordHistory":[{"value":"current","time":1800000000}]})"},
      {"empty details password",
       R"({"password":"","fields":[{"value":"current","designation":"password"}]})",
       R"({"passwordHistory":[{"value":"current","time":1800000000}]})"},
      {"no details password", R"({"fields":[{"value":"current","designation":"password"}]})",
       R"({"passwordHistory":[{"value":"current","time":1800000000}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Strength values are stored up front so that the check below can prove they go away with the
    // password.
    const auto stored = stored_item(Kind::Login, R"({"title":"L","ps":70,"pbe":1.5})", c.details);
    Item edited = from_internal(stored, kMergeVault);
    // The unshown passwords are not among these fields, so the edit has no means of removing them.
    // That is why the merge has to look at the stored item.
    std::erase_if(edited.fields, [](const ItemField& field) { return field.id == "password"; });
    // Validation passes even for the cases that are refused: it sees the edited item alone, and
    // the refusal comes from the merge.
    ASSERT_TRUE(validate(edited).has_value());
    auto merged = merge_into_stored(edited, stored);
    if (c.details_after.empty()) {
      ASSERT_FALSE(merged.has_value());
      EXPECT_EQ(merged.error().to_string(),
                std::string(kInvalidUserInputPrefix) +
                    "encountered the following errors: cannot remove the password of item "
                    "itemaaaaaaaaaaaaaaaaaaaaaa: the item holds "
                    "another password that it does not show, which would take the removed one's "
                    "place. Change the password instead of removing it.");
      continue;
    }
    ASSERT_TRUE(merged.has_value());
    zq_model_item::Item result = stored;
    zq_item_format::apply_item_updates(std::move(*merged), result, kNow);
    auto objects = zq_item_format::item::serialize_item(result);
    // When the password was the last login field, the "fields" key goes as well, which is why two
    // of the expected texts hold nothing but the history.
    EXPECT_EQ(zq_json::to_string(zq_json::Value(objects.second)), compact(c.details_after));
    // Neither "ps" nor "pbe" may remain, as they would rate a password that is gone.
    EXPECT_EQ(zq_json::to_string(zq_json::Value(objects.first)), compact(R"({"title":"L"})"));
    // Reads the written result back, since the removal matters as a reader sees it and not just in
    // the JSON.
    const Item shown = from_internal(result, kMergeVault);
    EXPECT_TRUE(std::ranges::none_of(
        shown.fields, [](const ItemField& field) { return field.id == "password"; }));
    // Secret references look at the stored item rather than the public one, so a password hidden
    // from the latter could still be found here.
    auto candidates = zq_secret_reference::candidate_fields(std::nullopt, result);
    ASSERT_TRUE(candidates.has_value());
    EXPECT_FALSE(zq_secret_reference::find_field(std::move(*candidates), "password").has_value());
  }
}

// A Login item's shown username removed: gone from the public item and
// from secret references, unless a second username login field (a form
// that asked twice) would take its place, which refuses the edit; with the
// password removed the same way, both refusals are reported.
TEST(ItemMerge, RemovedUsernameStaysRemovedOrTheRemovalIsRefused) {
  // Its own id, login2, sets it apart from the shown username, and the designation is what would
  // let it take the removed one's place.
  const std::string second_username = R"({"value":"u2","id":"login2","designation":"username"})";
  struct Case {
    std::string name;
    std::string details;
    std::vector<std::string> removed;
    // Names what the merge must refuse, in the order in which the message reports it.
    std::vector<std::string> refusals;  // empty: the removal is stored
  };
  const std::vector<Case> cases = {
      {"one username", R"({"fields":[{"value":"u1","designation":"username"}]})", {"username"}, {}},
      {"second username login field",
       R"({"fields":[{"value":"u1","designation":"username"},)" + second_username + "]}",
       {"username"},
       {"username"}},
      {"second username and second password",
       R"({"fields":[{"value":"u1","designation":"username"},)" + second_username +
           R"(,{"value":"p1","designation":"password"},{"value":"p2","id":"p2","designation":"password"}]})",
       {"username", "password"},
       {"username", "password"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = stored_item(Kind::Login, R"({"title":"L"})", c.details);
    Item edited = from_internal(stored, kMergeVault);
    std::erase_if(edited.fields, [&](const ItemField& field) {
      // Each case lists the ids to take out, so the last one removes username and password in a
      // single edit.
      return std::ranges::find(c.removed, field.id.view()) != c.removed.end();
    });
    ASSERT_TRUE(validate(edited).has_value());
    auto merged = merge_into_stored(edited, stored);
    if (!c.refusals.empty()) {
      ASSERT_FALSE(merged.has_value());
      std::string expected =
          std::string(kInvalidUserInputPrefix) + "encountered the following errors: ";
      // Builds one sentence per refusal and joins them with "; ". For username and password the
      // message holds two sentences, which shows that the merge does not stop at the first
      // problem.
      for (std::size_t i = 0; i < c.refusals.size(); ++i) {
        const std::string& what = c.refusals[i];
        expected += (i == 0 ? "" : "; ") + std::string("cannot remove the ") + what +
                    " of item itemaaaaaaaaaaaaaaaaaaaaaa: the item holds another " + what +
                    " that it does not show, which would take the removed one's place. Change "
                    "the " +
                    what + " instead of removing it.";
      }
      EXPECT_EQ(merged.error().to_string(), expected);
      continue;
    }
    ASSERT_TRUE(merged.has_value());
    // The merge result is read directly, without apply_item_updates, because usernames leave no
    // history to check.
    const Item shown = from_internal(*merged, kMergeVault);
    EXPECT_TRUE(std::ranges::none_of(
        shown.fields, [](const ItemField& field) { return field.id == "username"; }));
    auto candidates = zq_secret_reference::candidate_fields(std::nullopt, *merged);
    ASSERT_TRUE(candidates.has_value());
    EXPECT_FALSE(zq_secret_reference::find_field(std::move(*candidates), "username").has_value());
  }
}

// Changing the shown password (also to the empty text) keeps the unshown
// one where it was, unshown.
TEST(ItemMerge, ChangedPasswordLeavesAnUnshownOneUnshown) {
  const auto stored = stored_item(Kind::Login, R"({"title":"L"})", R"({"password":"legacy",
      "fields":[{"value":"current","designation":"password"}]})");
  // An empty text is a change and not a removal. Removing the field would be refused here, as
  // "legacy" would take its place, but emptying it keeps the field and so keeps "legacy" unshown.
  for (const std::string_view value : {"n3w-Pass!", ""}) {
    SCOPED_TRACE(value);
    const Written written = update(stored, [&](Item& item) {
      field_named(item, "password")->value = zq_opaque_types::OpaqueString(value);
    });
    // The history gets "current" alone. An entry for "legacy" would mean that the merge had
    // treated the unshown password as replaced.
    EXPECT_EQ(written.details, compact(R"({"password":"legacy","fields":[{"value":")" +
                                       std::string(value) + R"(","designation":"password"}],
        "passwordHistory":[{"value":"current","time":1800000000}]})"));
  }
}

// Starts from an empty public item and sets just what the write tests need. It does not validate,
// and callers add tags or websites themselves.
Item new_item(ItemCategory category, std::vector<ItemField> fields,
              std::vector<item_section::ItemSection> sections = {}) {
  Item item;
  item.id = zq_uuid::Uuid<zq_uuid::Item>("itemaaaaaaaaaaaaaaaaaaaaaa");
  item.title = "T";
  item.category = category;
  item.vault_id = kMergeVault;
  item.fields = std::move(fields);
  item.sections = std::move(sections);
  return item;
}

// A write is refused when what it stores would read back as an item that
// could not be put back unchanged.
TEST(ItemWrites, WritesAreCheckedAsTheyReadBack) {
  // A section field that uses the id "password", which is also the id under which an item's own
  // password is shown.
  const ItemField section_password{"password", "pw",        "s", ItemFieldType::Concealed,
                                   "x",        std::nullopt};
  const Item password_in_section =
      new_item(ItemCategory::Password, {section_password}, {{"s", "S"}});
  // The id occurs once in the edited item, so validation lets it pass. The clash appears when the
  // written item is read back, and that is where the create call refuses it.
  ASSERT_TRUE(validate(password_in_section).has_value());
  auto created = items::item_to_create(password_in_section);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().to_string(),
            std::string(kInvalidUserInputPrefix) +
                "encountered the following errors: not every assigned field id was unique within "
                "the item");

  // The same reached by an update that takes the password out of the
  // details and puts a section field of its id in.
  const auto stored = stored_item(Kind::Password, R"({"title":"P"})", R"({"password":"p"})");
  Item edited = from_internal(stored, kMergeVault);
  // Replacing the whole list drops the details password "p" and puts the section field in its
  // place under the same id.
  edited.fields = {section_password};
  edited.sections = {{"s", "S"}};
  ASSERT_TRUE(validate(edited).has_value());
  // The last argument is the item as it was shown before the edit, built from the stored item just
  // as `edited` was.
  auto updated = items::item_to_update(edited, stored, from_internal(stored, kMergeVault));
  ASSERT_FALSE(updated.has_value());
  EXPECT_EQ(updated.error().to_string(),
            std::string(kInvalidUserInputPrefix) +
                "encountered the following errors: not every assigned field id was unique within "
                "the item");

  // Tags are compared as stored; a single one is answered as stored.
  Item tagged = new_item(ItemCategory::Login, {});
  // A backslash is stored as a slash, so these two different texts become the same tag a/b and
  // count as a duplicate.
  tagged.tags = {"a/b", "a\\b"};
  EXPECT_FALSE(validate(tagged).has_value());
  tagged.tags = {"a\\b"};
  auto stored_tags = items::item_to_create(tagged);
  ASSERT_TRUE(stored_tags.has_value());
  // The caller gets a/b back and not the text that was sent, which is accepted for a single tag.
  EXPECT_EQ(from_internal(*stored_tags, kMergeVault).tags, zq_model_item::Tags{"a/b"});
}

// A new item's overview keys stand in the order the overview writer gives.
TEST(ItemWrites, CreatedOverviewKeysFollowTheWrittenOrder) {
  Item item = new_item(ItemCategory::Login,
                       {ItemField{"password", "password", std::nullopt, ItemFieldType::Concealed,
                                  "s3cret-Pass", std::nullopt}});
  item.tags = {"a\\b"};
  item.websites = {{"https://a.example", "", AutofillBehavior::Never}};
  auto created = items::item_to_create(item);
  ASSERT_TRUE(created.has_value());
  // The strength depends on how the password is rated, so it is read from the created item and put
  // into the expected text. The test is about the order of the keys, not the number.
  const std::optional<std::uint8_t> ps = created->overview.ps();
  ASSERT_TRUE(ps.has_value());
  auto objects = zq_item_format::item::serialize_item(*created);
  // The expected text is used as written, without compact(), so the literal itself states the
  // order. The empty label is written as "l":"" and the tag appears in its stored form.
  EXPECT_EQ(zq_json::to_string(zq_json::Value(objects.first)),
            R"({"title":"T","URLs":[{"u":"https://a.example","l":"","m":"never"}],"ps":)" +
                std::to_string(*ps) + R"(,"pbe":0.0,"pgrng":false,"tags":["a/b"]})");
}

TEST(ItemMerge, FieldOutsideSectionsThatIsNoDesignatedFieldFails) {
  const auto stored = stored_item(Kind::SecureNote, R"({"title":"N"})", "{}");
  Item edited = from_internal(stored, kMergeVault);
  // On a Login item this same field would become the password login field. A secure note has no
  // such place for it, and it names no section either, so the merge has nowhere to put it.
  edited.fields.push_back(
      ItemField{"password", "password", std::nullopt, ItemFieldType::Concealed, "p", std::nullopt});
  auto merged = merge_into_stored(edited, stored);
  ASSERT_FALSE(merged.has_value());
  // Reported with the internal prefix and not as invalid user input, unlike the refusals above.
  // The edit goes to the merge here without being validated first.
  EXPECT_EQ(merged.error().to_string(),
            std::string(kInternalPrefix) + "field with no designation isn't part of any section");
}

}  // namespace
}  // namespace zq_sdk_core::model::item
