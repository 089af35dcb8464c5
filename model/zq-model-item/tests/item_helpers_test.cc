/*
 * Checks the free functions that answer questions about an item or add to it: which websites it
 * has, which password counts, whether it refers to a file, and how a password enters the history.
 * Most tests run a table of cases: a small builder makes an overview, details or an item, the
 * function under test runs, and the result is turned into plain strings or pairs that compare
 * easily. Where identity or stored keys matter, separate tests look at addresses or at an entry's
 * own JSON.
 */
#include "model/zq-model-item/item_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/zq-model-item/json_access.h"
#include "model/zq-model-item/tests/test_support.h"

namespace zq_model_item {
namespace {

// Members that are not named here take their defaults. Overview and details start empty, so
// whatever a test finds in the item was put there by the test.
Item empty_item() {
  return Item{.metadata = {.uuid = zq_uuid::Uuid<zq_uuid::Item>("item"),
                           .category = zq_q4_schema::categories::Category(
                               zq_q4_schema::categories::Category::Kind::Login)},
              .overview = {},
              .details = {}};
}

ItemUrl website(std::string url) { return ItemUrl::new_(url, "label", ItemUrlMode::Host); }

// Copies the texts out, because the range returned by get_item_urls lives only as long as the
// loop.
std::vector<std::string> urls_of(const ItemOverview& overview) {
  std::vector<std::string> urls;
  for (const auto& entry : get_item_urls(overview)) urls.push_back(std::string(entry.url()));
  return urls;
}

TEST(ItemHelpers, ItemUrlsFallBackToTheLegacyUrl) {
  struct Case {
    std::string name;
    std::vector<ItemUrl> urls;
    std::string legacy_url;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"websites win over the legacy url",
       {website("https://a.example"), website("https://b.example")},
       "https://legacy.example",
       {"https://a.example", "https://b.example"}},
      {"legacy url alone", {}, "https://legacy.example", {"https://legacy.example"}},
      {"nothing", {}, "", {}},
  };
  for (const auto& c : cases) {
    ItemOverview overview;
    // Both sources are set in each row, so the first row proves precedence and not just presence.
    // An empty legacy url, as in the last row, must give no entry at all.
    overview.mutable_urls() = c.urls;
    overview.set_url(c.legacy_url);
    EXPECT_EQ(urls_of(overview), c.expected) << c.name;
  }
}

TEST(ItemHelpers, LegacyEntryHasNoLabelDefaultModeAndNoOtherKeys) {
  // The URLs array is not empty, but its element does not read as a website. Only readable entries
  // hold back the legacy url, so the fallback still applies.
  const ItemOverview overview = ItemOverview::from_raw_parts(
      zq_uuid::Uuid<zq_uuid::Item>("i"),
      testing_support::object_of(R"({"url":"https://legacy.example","URLs":["not an entry"]})"));
  const auto urls = get_item_urls(overview);
  ASSERT_EQ(urls.size(), 1u);
  const ItemUrl& entry = *urls.begin();
  EXPECT_EQ(entry.label(), "");
  EXPECT_EQ(entry.mode(), ItemUrlMode::Default);
  EXPECT_EQ(entry.json().size(), 3u);

  const auto copy = urls;  // a copy refers to its own entry
  EXPECT_EQ(copy.begin()->url(), "https://legacy.example");
}

TEST(ItemHelpers, ListedWebsitesAreBorrowedNotCopied) {
  ItemOverview overview;
  overview.mutable_urls() = {website("https://a.example")};
  // Compares addresses, not contents: the range points into the overview's own list, so the
  // overview has to outlive it and must not have its list changed meanwhile.
  EXPECT_EQ(get_item_urls(overview).begin(), overview.urls().data());
}

// LoginField::new_ takes the value first and the designation last; the three empty arguments
// between them play no part in the choice of a password.
LoginField login_field(std::optional<std::string> designation, std::string value) {
  return LoginField::new_(value, {}, {}, {}, designation);
}

TEST(ItemHelpers, DesignatedPassword) {
  struct Case {
    std::string name;
    std::vector<LoginField> fields;
    std::optional<std::string> password;
    std::optional<std::string> expected;
  };
  // A field counts if its designation is exactly "password" and its value is not empty. Otherwise
  // the password of the details is used, and an empty one counts as none. In the first row the
  // empty field is passed over and "second" wins over "details".
  const std::vector<Case> cases = {
      {"second field after an empty one",
       {login_field("password", ""), login_field("password", "second")},
       "details",
       "second"},
      {"empty field falls back to the details",
       {login_field("password", "")},
       "details",
       "details"},
      {"designation is case-sensitive", {login_field("Password", "field")}, "details", "details"},
      {"designation is not trimmed",
       {login_field("password ", "field")},
       std::nullopt,
       std::nullopt},
      {"other designations are skipped",
       {login_field("username", "user"), login_field(std::nullopt, "x"),
        login_field("password", "p")},
       std::nullopt,
       "p"},
      {"empty details password counts as none", {}, "", std::nullopt},
      {"nothing at all", {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ItemDetails details;
    details.mutable_login_fields() = c.fields;
    // Leaves the password unset when the row has none, so that a missing password and an empty one
    // are tested apart.
    if (c.password) details.set_password(*c.password);
    const auto found = get_designated_password(details);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.expected) << c.name;
  }
}

// Only the length matters: value() relies on twelve bytes being accepted as a nonce.
zq_crypto::aes_key::DecryptionNonce twelve_byte_nonce() {
  const std::array<std::uint8_t, 12> bytes{};
  return zq_crypto::aes_key::DecryptionNonce::try_from(bytes).value();
}

DocumentAttributes attributes() {
  return DocumentAttributes{.file_name = "a.txt",
                            .document_id = std::nullopt,
                            .unencrypted_size = 1,
                            .encrypted_size = 2,
                            .integrity_hash = {},
                            .nonce = twelve_byte_nonce(),
                            .signing_key = std::nullopt,
                            .encryption_key = std::nullopt};
}

// Puts the given value behind a text field, so a search that stopped at the first field would miss
// it.
Section section_with(SectionFieldValue value) {
  Section section = Section::new_("s", "S");
  section.mutable_fields().push_back(
      SectionField::new_("f", "F", SectionFieldValue::String{"text"}));
  section.mutable_fields().push_back(SectionField::new_("file", "File", value));
  return section;
}

TEST(ItemHelpers, FileReference) {
  struct Case {
    std::string name;
    Item item = empty_item();
    bool expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty item", empty_item(), false});
  {
    Item item = empty_item();
    // A field of the file kind alone is not a reference; it has to carry attributes.
    item.details.mutable_sections().push_back(section_with(SectionFieldValue::File{std::nullopt}));
    cases.push_back({"file field without attributes", std::move(item), false});
  }
  {
    Item item = empty_item();
    // An empty section comes first, so the search has to go on to the next one.
    item.details.mutable_sections().push_back(Section::new_("empty", ""));
    item.details.mutable_sections().push_back(section_with(SectionFieldValue::File{attributes()}));
    cases.push_back({"file field with attributes", std::move(item), true});
  }
  {
    Item item = empty_item();
    zq_json::Object details;
    // Builds the stored form first: the attributes are written into the child object under
    // "documentAttributes", and only then is the whole object moved into the details. No section
    // is involved, so the reference can come from this key alone.
    json::update_document_attributes(json::access::child_object(details, "documentAttributes"),
                                     attributes());
    item.details = ItemDetails::from_raw_parts(std::move(details));
    cases.push_back({"document attributes", std::move(item), true});
  }
  {
    Item item = empty_item();
    item.overview = ItemOverview::from_raw_parts(
        item.metadata.uuid,
        testing_support::object_of(R"({"icons":{"detail":{"nonce":"AAAAAAAAAAAAAAAA"}}})"));
    // The file field has no attributes, which gave false in an earlier case, so the true result
    // has to come from the icon in the overview.
    item.details.mutable_sections().push_back(section_with(SectionFieldValue::File{std::nullopt}));
    cases.push_back({"icon", std::move(item), true});
  }
  for (const auto& c : cases) EXPECT_EQ(has_file_reference(c.item), c.expected) << c.name;
}

using History = std::vector<std::pair<std::string, std::int64_t>>;

// Fills the list directly instead of through add_password_history, so the entries stay in the
// order given, sorted or not.
Item item_with_history(const History& history) {
  Item item = empty_item();
  for (const auto& [value, time] : history) {
    item.details.mutable_password_history().push_back(PasswordHistory::new_(value, time));
  }
  return item;
}

History history_of(const Item& item) {
  History history;
  for (const auto& entry : item.details.password_history())
    history.emplace_back(std::string(entry.value()), entry.time());
  return history;
}

TEST(ItemHelpers, AddPasswordHistory) {
  struct Case {
    std::string name;
    History before;
    std::string value;
    std::int64_t time;
    History after;
  };
  // The result is as if the new entry were appended and the list then stably sorted by falling
  // time. With 30, 30, 20 and a new 30, the new one lands third, behind its equals. An entry is a
  // duplicate only if both value and time match, and then the list is not even sorted: 10, 30
  // stays 10, 30.
  const std::vector<Case> cases = {
      {"sorted newest first",
       {{"a", 10}, {"c", 30}, {"b", 20}},
       "new",
       25,
       {{"c", 30}, {"new", 25}, {"b", 20}, {"a", 10}}},
      {"same value and time changes nothing, not even the order",
       {{"a", 10}, {"c", 30}},
       "a",
       10,
       {{"a", 10}, {"c", 30}}},
      {"equal times keep their order, new entry last",
       {{"c", 30}, {"x", 30}, {"b", 20}},
       "new",
       30,
       {{"c", 30}, {"x", 30}, {"new", 30}, {"b", 20}}},
      {"same value at another time is a new entry", {{"a", 10}}, "a", 11, {{"a", 11}, {"a", 10}}},
      {"empty value is recorded", {}, "", 5, {{"", 5}}},
      {"negative times compare as signed", {{"a", 1}}, "b", -1, {{"a", 1}, {"b", -1}}},
  };
  for (const auto& c : cases) {
    Item item = item_with_history(c.before);
    add_password_history(item, c.value, c.time);
    EXPECT_EQ(history_of(item), c.after) << c.name;
  }
}

TEST(ItemHelpers, AddedHistoryEntryIsANewObjectAndTheOthersKeepTheirs) {
  Item item = empty_item();
  // The literal is valid JSON with an object at its top, which both dereferences rely on.
  item.details = ItemDetails::from_raw_parts(
      *zq_json::parse(R"({"passwordHistory":[{"value":"a","time":10,"x":1}]})")->as_object());
  add_password_history(item, "b", 20);
  ASSERT_EQ(item.details.password_history().size(), 2u);
  // The newer time puts the added entry at index 0, with just its two keys. The older entry moves
  // to index 1 and has to take its unknown key x along.
  EXPECT_EQ(zq_json::to_string(zq_json::Value(item.details.password_history()[0].json())),
            R"({"value":"b","time":20})");
  EXPECT_EQ(zq_json::to_string(zq_json::Value(item.details.password_history()[1].json())),
            R"({"value":"a","time":10,"x":1})");
}

}  // namespace
}  // namespace zq_model_item
